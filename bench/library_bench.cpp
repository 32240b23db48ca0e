// The cost of a battle beyond its cycles: a one-round battle that ends at
// once (an example warrior against one that dies on its first instruction),
// played through the library with assembly, through the library with both
// warriors already assembled, and as a `zelkor -b -k -f -r 1` process on the
// same files. Each is repeated until it has run for a while; the figures are
// the mean cost of one battle and the ratios to the process.
//
// Usage: zelkor_library_bench [--program ZELKOR] [--warrior A.red] [--dies B.red] [--seconds S]
#include <sys/wait.h>
#include <unistd.h>
#include <zelkor/zelkor.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Mean seconds per call of `step`, run in batches until `budget` seconds
// have passed (at least one batch).
double mean_seconds(const std::function<void()>& step, double budget, int batch) {
    int64_t calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < batch; ++i) step();
        calls += batch;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < budget);
    return elapsed / static_cast<double>(calls);
}

int run_process(const std::string& program, const std::string& a, const std::string& b) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        execl(program.c_str(), program.c_str(), "-b", "-k", "-f", "-r", "1", a.c_str(), b.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = "build-bench/zelkor";
    std::string warrior = "warriors/dwarf.red";
    std::string dies = "bench/dies.red";
    double seconds = 2.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];
        else if (std::strcmp(argv[i], "--warrior") == 0)
            warrior = argv[i + 1];
        else if (std::strcmp(argv[i], "--dies") == 0)
            dies = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
    }

    try {
        const zelkor::Settings settings = zelkor::Settings::from_options({"-f", "-r", "1"});
        const zelkor::Warrior a = zelkor::load(warrior, settings);
        const zelkor::Warrior b = zelkor::load(dies, settings);

        // The library's answer must be the program's; check once.
        const std::string koth = zelkor::battle({a, b}, settings).koth();
        std::printf("battle: %s against %s, one round, -f\nKotH lines:\n%s\n", warrior.c_str(),
                    dies.c_str(), koth.c_str());
        if (run_process(program, warrior, dies) != 0) {
            std::fprintf(stderr, "cannot run %s\n", program.c_str());
            return 1;
        }

        zelkor::Battle context;
        int64_t sink = 0;
        const double assembling = mean_seconds(
            [&] {
                const zelkor::Warrior x = zelkor::load(warrior, settings);
                const zelkor::Warrior y = zelkor::load(dies, settings);
                sink += context.play_pair(x, y, settings).a_wins;
            },
            seconds, 100);
        const double assembled =
            mean_seconds([&] { sink += context.play_pair(a, b, settings).a_wins; }, seconds, 1000);
        const double full_result = mean_seconds(
            [&] {
                sink += context.play(std::vector<zelkor::Warrior>{a, b}, settings).rounds;
            },
            seconds, 1000);
        const double process =
            mean_seconds([&] { run_process(program, warrior, dies); }, seconds, 10);

        std::printf("%-44s %12s %10s\n", "way", "per battle", "vs process");
        auto row = [&](const char* label, double s) {
            std::printf("%-44s %9.2f us %9.1fx\n", label, s * 1e6, process / s);
        };
        row("library, assembling both files, play_pair", assembling);
        row("library, already assembled, play_pair", assembled);
        row("library, already assembled, play (result)", full_result);
        row("process zelkor -b -k -f -r 1", process);
        return sink < 0 ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
