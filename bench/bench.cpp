// The simulator benchmark: a fixed workload at hill settings (every pair of
// a fixed list of warriors, 100 rounds each with "-f", one three-warrior and
// one permutation battle), run by the production path and by the reference
// interpreter. Each battle runs in a child process so that its peak memory
// is its own; only run_battle is timed. Instructions are the cycles the
// battle used (BattleState::cycles_run, derived from the budget).
//
// Usage: zelkor_bench [--warriors DIR] [--program ZELKOR] [--fast-only] [--quick]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "cli/options.h"
#include "core/program.h"
#include "sim/battle.h"
#include "tests/reference/reference_sim.h"

namespace {

// At least one warrior of every strategy folder.
const char* const kWarriors[] = {
    "cds/arrow.red",   "cds/herbal.red",    "clr/cereal.red", "clr/myth.red",    "pap/first.red",
    "pap/human.red",   "pap/venom.red",     "pwi/bf.red",     "pwi/lordimp.red", "pws/arctica.red",
    "pws/halcyon.red", "sai/bite.red",      "sai/candy2.red", "sbi/elven.red",   "sbi/qsilver.red",
    "scn/agonyII.red", "scn/deathstar.red", "stn/Fuse.red",   "stn/Tyger.red",   "stn/dman.red",
};

// The checks in cli/options.cpp refuse a distance below the length limit, so the 100 after -d may
// not drop under the 100 after -l. They also need distance times warriors to fit the core: 3 * 100
// = 300 of 8000 for the largest battle here.
const std::vector<std::string> kHillOptions = {"-b",   "-s", "8000", "-c", "80000", "-p",
                                               "8000", "-l", "100",  "-d", "100"};

struct BattleSpec {
    std::string label;
    // Appended after kHillOptions, so a number option given here overrides the hill value. A
    // toggle flips each time it is named, so repeating -b here would switch brief mode off again.
    std::vector<std::string> options;  // besides the hill options
    std::vector<std::string> warriors;
};

// What a child reports about one battle.
struct Measure {
    int ok = 0;
    int64_t rounds = 0;
    int64_t instructions = 0;
    double seconds = 0;
    uint64_t outcome = 0;  // hash of every warrior's counters and last_result
    long peak_kb = 0;      // filled in by the parent
};

enum class Engine { Production, Reference };

// Folds the warriors' counters into one number, so two engines can be compared without sending the
// full results through the pipe. Each value is xored in before the multiplication, which makes the
// hash depend on order: the same counters credited to different warriors give a different result.
// Unsigned arithmetic wraps, so overflow and negative values are well defined.
uint64_t outcome_hash(const Program& program) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](int64_t v) { h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull; };
    for (int w = 0; w < program.settings.warrior_count; ++w) {
        for (int32_t c : program.warriors[w].results) mix(c);
        mix(program.warriors[w].last_result);
    }
    return h;
}

// Parses, assembles and sets up the battle the same way for both engines; they part only at the
// timed call. A refused option, a failed assembly or a ProgramExit returns early with ok still 0.
Measure play(const BattleSpec& battle_spec, Engine engine) {
    Measure m;
    Program program;
    FILE* sink = std::fopen("/dev/null", "w");
    program.io.out = sink;
    program.io.err = sink;
    std::vector<std::string> args = kHillOptions;
    args.insert(args.end(), battle_spec.options.begin(), battle_spec.options.end());
    args.insert(args.end(), battle_spec.warriors.begin(), battle_spec.warriors.end());
    try {
        if (parse_command_line(program, args) != 0) return m;
        for (int i = 0; i < program.settings.warrior_count; ++i)
            if (assemble_file(program, program.warriors[i].file_name, i) != 0) return m;
        set_up_battle(program);
        // Parsing, assembly and set-up are finished by now, so they stay out of the measured
        // seconds. The steady clock cannot jump when the system time is changed.
        const auto start = std::chrono::steady_clock::now();
        if (engine == Engine::Production)
            run_battle(program);
        else
            reference::run_battle(program);
        const auto stop = std::chrono::steady_clock::now();
        m.seconds = std::chrono::duration<double>(stop - start).count();
    } catch (const ProgramExit&) {
        return m;
    }
    m.ok = 1;
    m.rounds = program.settings.rounds;
    m.instructions = program.battle.cycles_run;
    m.outcome = outcome_hash(program);
    return m;
}

// Runs one battle in a child process; the parent reads the child's figures
// from a pipe and its peak resident memory from the kernel.
Measure play_in_child(const BattleSpec& battle_spec, Engine engine) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Measure m = play(battle_spec, engine);
        ssize_t written = write(fds[1], &m, sizeof m);
        // Ends the child here; returning would let it carry on with the parent's loop over the
        // battles. _exit also skips exit handlers and the flushing of inherited stdio buffers.
        _exit(written == sizeof m ? 0 : 1);
    }
    // The parent must drop its own write end before reading. Otherwise a child that dies without
    // writing would leave the read waiting for ever instead of meeting end of file.
    close(fds[1]);
    Measure m;
    // A short or empty read becomes a blank Measure with ok == 0, so a crashed child is reported
    // as a failed battle.
    if (read(fds[0], &m, sizeof m) != sizeof m) m = {};
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas getrusage with RUSAGE_CHILDREN would give
    // the largest peak of all children waited for so far.
    wait4(pid, &status, 0, &usage);
    m.peak_kb = usage.ru_maxrss;
    return m;
}

// Peak memory of the program itself running a standard two-warrior battle.
long program_peak_kb(const std::string& zelkor, const std::vector<std::string>& args) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(zelkor.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(zelkor.c_str(), argv.data());
        // Reached only when execv fails, since it does not return on success. The non-zero status
        // makes the parent return -1 instead of a size.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// Turns "../shared/pap/first.red" into "first". A name that is nothing but ".red" is kept, so the
// label is never emptied by the cut.
std::string short_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".red") == 0)
        name.resize(name.size() - 4);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "../shared/warriors/fsh94nop";
    std::string zelkor;
    bool fast_only = false;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--warriors") && i + 1 < argc)
            dir = argv[++i];
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            zelkor = argv[++i];
        else if (!std::strcmp(argv[i], "--fast-only"))
            fast_only = true;
        else if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--warriors DIR] [--program ZELKOR] [--fast-only] [--quick]\n",
                         argv[0]);
            return 2;
        }
    }

    std::vector<std::string> paths;
    for (const char* w : kWarriors) paths.push_back(dir + "/" + w);
    // Only the pairing is shortened: 6 warriors give 15 pairs, all 20 give 190. The list of paths
    // stays whole because the two battles added below index up to 17.
    const size_t count = quick ? 6 : paths.size();
    const std::string rounds = quick ? "20" : "100";

    std::vector<BattleSpec> battles;
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            battles.push_back({short_name(paths[i]) + " - " + short_name(paths[j]),
                               {"-f", "-r", rounds},
                               {paths[i], paths[j]}});
    battles.push_back(
        {"3: " + short_name(paths[0]) + ", " + short_name(paths[4]) + ", " + short_name(paths[17]),
         {"-f", "-r", rounds},
         {paths[0], paths[4], paths[17]}});
    // The explicit -r matters under -P: without it the option checks would derive 2 * (8000 - 2 *
    // 100) + 2 = 15602 rounds.
    battles.push_back({"-P: " + short_name(paths[12]) + " - " + short_name(paths[15]),
                       {"-P", "-f", "-r", quick ? "50" : "500"},
                       {paths[12], paths[15]}});

    std::printf("%-32s %6s %12s %9s %9s %9s %7s", "battle", "rounds", "instructions", "seconds",
                "Minstr/s", "rounds/s", "peak MB");
    if (!fast_only) std::printf(" %9s %9s %6s", "ref s", "ref Mi/s", "ratio");
    std::printf("\n");

    int64_t total_rounds = 0, total_instructions = 0;
    double total_fast = 0, total_reference = 0;
    long peak_kb = 0;
    int mismatches = 0, failures = 0;
    for (const BattleSpec& battle_spec : battles) {
        const Measure fast = play_in_child(battle_spec, Engine::Production);
        if (!fast.ok) {
            std::printf("%-32s failed to run\n", battle_spec.label.c_str());
            ++failures;
            // A failed battle adds nothing to the totals and is not tried on the reference engine.
            continue;
        }
        total_rounds += fast.rounds;
        total_instructions += fast.instructions;
        total_fast += fast.seconds;
        if (fast.peak_kb > peak_kb) peak_kb = fast.peak_kb;
        std::printf("%-32.32s %6lld %12lld %9.4f %9.1f %9.0f %7.1f", battle_spec.label.c_str(),
                    static_cast<long long>(fast.rounds), static_cast<long long>(fast.instructions),
                    fast.seconds, fast.instructions / fast.seconds / 1e6,
                    fast.rounds / fast.seconds, fast.peak_kb / 1024.0);
        if (!fast_only) {
            const Measure ref = play_in_child(battle_spec, Engine::Reference);
            total_reference += ref.seconds;
            // The instruction count is compared separately because the hash covers only the
            // warriors' results. A reference run that fails also counts as a mismatch.
            const bool same =
                ref.ok && ref.outcome == fast.outcome && ref.instructions == fast.instructions;
            if (!same) ++mismatches;
            std::printf(" %9.4f %9.1f %6.2f%s", ref.seconds, ref.instructions / ref.seconds / 1e6,
                        ref.seconds / fast.seconds, same ? "" : "  OUTCOMES DIFFER");
        }
        std::printf("\n");
    }

    std::printf("\nTotal: %lld battles, %lld rounds, %lld instructions\n",
                static_cast<long long>(battles.size()), static_cast<long long>(total_rounds),
                static_cast<long long>(total_instructions));
    std::printf("  production: %.3f s, %.1f million instructions/s, %.0f rounds/s, peak %.1f MB\n",
                total_fast, total_instructions / total_fast / 1e6, total_rounds / total_fast,
                peak_kb / 1024.0);
    if (!fast_only) {
        std::printf("  reference:  %.3f s, %.1f million instructions/s, %.0f rounds/s\n",
                    total_reference, total_instructions / total_reference / 1e6,
                    total_rounds / total_reference);
        // Reference time over production time, so a value above 1 means production is faster: 10 s
        // against 2 s prints 5.00.
        std::printf("  ratio production/reference: %.2f\n", total_reference / total_fast);
        std::printf("  outcomes: %s\n",
                    mismatches == 0 ? "identical in every battle" : "DIFFERENT (see above)");
    }
    if (!zelkor.empty()) {
        // Size, cycles, processes, length and distance are left out; the defaults in
        // cli/options.cpp come to the same values as kHillOptions, with the distance derived from
        // the length limit of 100.
        const std::vector<std::string> args = {"-b", "-f", "-r", "100", paths[0], paths[1]};
        std::printf("  peak memory of '%s -b -f -r 100 %s %s': %.1f MB\n", zelkor.c_str(),
                    short_name(paths[0]).c_str(), short_name(paths[1]).c_str(),
                    program_peak_kb(zelkor, args) / 1024.0);
    }
    // Scripts can rely on the status: 1 for a differing outcome or a battle that failed to run, 2
    // for a usage error. With --fast-only nothing is compared, so only failures count.
    return mismatches == 0 && failures == 0 ? 0 : 1;
}
