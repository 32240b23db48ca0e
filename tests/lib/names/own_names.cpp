// A program that defines names the library's engine uses inside (a record
// type, functions with the engine's signatures) and still links and plays:
// the engine's names do not reach a program that links the library.
#include <zelkor/zelkor.h>

#include <cstdio>
#include <string>

struct Program {
    int value = 0;
};
int next_random(int x) {
    return x + 1;
}
void run_battle(Program& program) {
    program.value = 41;
}
int parse_command_line(Program& program, const std::vector<std::string>&) {
    return program.value;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const zelkor::Settings settings = zelkor::Settings::from_options({"-f", "-r", "3"});
    const zelkor::BattleResult result = zelkor::battle(
        {zelkor::load(argv[1], settings), zelkor::load(argv[2], settings)}, settings);
    std::fputs(result.koth().c_str(), stdout);
    Program program;
    run_battle(program);
    return next_random(parse_command_line(program, {})) == 42 && result.rounds == 3 ? 0 : 1;
}
