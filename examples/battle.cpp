// The smallest program built on libzelkor: two warrior files, a number of
// rounds, and the two KotH lines `zelkor-server -b -k -f -r ROUNDS A B`
// prints.
//
//     battle ROUNDS A.red B.red
#include <zelkor/zelkor.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: battle ROUNDS A.red B.red\n", stderr);
        return 2;
    }
    try {
        const zelkor::Settings settings = zelkor::Settings::from_options({"-f", "-r", argv[1]});
        const zelkor::Warrior a = zelkor::load(argv[2], settings);
        const zelkor::Warrior b = zelkor::load(argv[3], settings);
        std::fputs(a.diagnostics().c_str(), stderr);
        std::fputs(b.diagnostics().c_str(), stderr);
        const zelkor::BattleResult result = zelkor::battle({a, b}, settings);
        std::fputs(result.koth().c_str(), stdout);
    } catch (const zelkor::Error& error) {
        std::fputs(error.what(), stderr);
        return error.kind() == zelkor::Error::Kind::Settings ? 2 : 3;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
