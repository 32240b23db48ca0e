// The simulator benchmark: fixed workloads, each every pair of a fixed list
// of warriors with "-f" (the '94 hill also one three-warrior and one
// permutation battle), run by the production path and by the reference
// interpreter:
//   94      fsh94nop at hill settings (core 8000, 80000 cycles, 8000 processes)
//   88      88/ with -8
//   lp      lp/ under -@ presets/lp.opt
//   94x     a few 94nop/ pairs under -@ presets/94x.opt
// Each battle runs in a child process so that its peak memory is its own;
// only run_battle is timed, in the thread's CPU time. Instructions are the
// cycles the battle used (BattleState::cycles_run, derived from the budget);
// "executed" leaves out those that rounds ended early as certain ties
// skipped. A chain of dependent additions, one machine cycle each, timed
// before and after every workload, gives the clock, so that every speed is
// also given in machine cycles per executed instruction.
//
// Usage: zelkor_bench [--corpus DIR] [--presets DIR] [--program ZELKOR]
//                     [--workload NAME]... [--fast-only] [--quick]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// The '94 hill: at least one warrior of every strategy folder of fsh94nop.
const char* const kHillWarriors[] = {
    "cds/arrow.red",   "cds/herbal.red",    "clr/cereal.red", "clr/myth.red",    "pap/first.red",
    "pap/human.red",   "pap/venom.red",     "pwi/bf.red",     "pwi/lordimp.red", "pws/arctica.red",
    "pws/halcyon.red", "sai/bite.red",      "sai/candy2.red", "sbi/elven.red",   "sbi/qsilver.red",
    "scn/agonyII.red", "scn/deathstar.red", "stn/Fuse.red",   "stn/Tyger.red",   "stn/dman.red",
};
// Spread over the sorted folders, each the first that assembles there.
const char* const k88Warriors[] = {
    "88test4.red", "blur88.red",     "copykatq2.red",    "dynamic.red", "gate.red", "impire.red",
    "leprechaun.red", "nfluenza.red", "plasma_adv.red", "shadowseeker.red", "st2.red", "twice.red",
};
// Paths are relative to the lp folder of the corpus; in_folder puts the folder in front. Pairs are
// built from the front of the list, so with --quick the first five names decide which battles are
// run.
const char* const kLpWarriors[] = {
    "2lpap.red",      "beanbag.red",  "digitalrain.red", "evil100.red", "gelablob.red",
    "inferno18.red",  "lpandff.red",  "muffineer.red",   "plywood.red", "revengesilk.red",
    "sandstone.red",  "the8kings.red",
};
const char* const k94xWarriors[] = {
    "2pd2.red", "deathkiss.red", "goblin.red", "mobius.red", "quincy.red", "stalinisdeadtoo.red",
};

// Every battle's argument list starts with these words. play() appends the battle's own options
// and then its warrior files, in that order.
const std::vector<std::string> kHillOptions = {"-b",   "-s", "8000", "-c", "80000", "-p",
                                               "8000", "-l", "100",  "-d", "100"};

// One battle as it is handed to a child: play() turns options and warriors into a command line,
// while label serves the printed tables only.
struct BattleSpec {
    std::string label;
    std::vector<std::string> options;  // besides the hill options
    std::vector<std::string> warriors;
};

struct Workload {
    std::string name;
    std::vector<BattleSpec> battles;
};

// What a child reports about one battle.
struct Measure {
    // Stays 0 until play() reaches its end, so a default Measure stands for a battle that did not
    // run. The struct crosses the pipe as raw bytes, so its members must stay plain values: a
    // string or vector would arrive as a pointer into the child's memory.
    int ok = 0;
    int64_t rounds = 0;
    int64_t instructions = 0;  // the cycles the battle used, skipped ones included
    int64_t skipped = 0;       // of which rounds ended early as ties did not execute
    double seconds = 0;        // CPU time of run_battle
    // Only compared for equality between the two engines; the number itself has no meaning.
    uint64_t outcome = 0;      // hash of every warrior's counters and last_result
    long peak_kb = 0;          // filled in by the parent
};

enum class Engine { Production, Reference };

// Time this thread spent on a CPU, so waiting and being preempted do not count. Only the
// difference between two calls is meaningful.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The machine's clock in cycles per CPU second: 100 dependent additions an
// iteration take 100 cycles whatever else the core does, the loop's own
// counter running beside them. The best of a few short runs (a run the
// system interrupted counts less than none).
double clock_hz() {
    double best = 0;
    for (int run = 0; run < 6; ++run) {
        // One run is 400000 * 100 = 40 million additions; at 4 GHz that is about 10 ms of CPU
        // time.
        constexpr long kIterations = 400000;
        uint64_t x = 0;
        const double start = cpu_seconds();
        for (long i = 0; i < kIterations; ++i) {
            // The volatile keeps the block although x is never read afterwards, and "+r" makes x
            // both input and output. Each addition therefore needs the result of the one before,
            // across iterations too, and the core cannot overlap them.
            asm volatile(
                ".rept 100\n\t"
                "add $1, %0\n\t"
                ".endr"
                : "+r"(x));
        }
        const double seconds = cpu_seconds() - start;
        // A run too short for the timer to notice would divide by zero, so it is left out.
        if (seconds > 0) best = std::max(best, kIterations * 100.0 / seconds);
    }
    return best;
}

// Folds the values in one at a time, FNV style: xor, then multiply by an odd constant. The order
// matters, so two warriors with exchanged results hash differently. Both engines go through this
// same function, which makes their hashes comparable.
uint64_t outcome_hash(const Program& program) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](int64_t v) { h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull; };
    // Only the warriors in the battle are hashed, not the unused slots of program.warriors.
    for (int w = 0; w < program.settings.warrior_count; ++w) {
        for (int32_t c : program.warriors[w].results) mix(c);
        mix(program.warriors[w].last_result);
    }
    return h;
}

// The cycles a battle's early ties skipped, for engines that count them.
template <class State>
int64_t skipped_cycles(const State& battle) {
    // The test depends on the template parameter, so for a State without the counter the first
    // branch is discarded instead of failing to compile. Outside a template the same test would be
    // an error.
    if constexpr (requires { battle.cycles_skipped; })
        return battle.cycles_skipped;
    else
        return 0;
}

// Parses, assembles, sets up and runs one battle in the current process. Any failure on the way
// returns m with ok still 0; the figures are filled in only once the battle has finished.
Measure play(const BattleSpec& battle_spec, Engine engine) {
    Measure m;
    Program program;
    // Whatever the battle writes through program.io goes to /dev/null, so that it does not land
    // among the rows of the table on stdout.
    FILE* sink = std::fopen("/dev/null", "w");
    program.io.out = sink;
    program.io.err = sink;
    std::vector<std::string> args = kHillOptions;
    args.insert(args.end(), battle_spec.options.begin(), battle_spec.options.end());
    args.insert(args.end(), battle_spec.warriors.begin(), battle_spec.warriors.end());
    try {
        if (parse_command_line(program, args) != 0) return m;
        // The warrior count and file names come from the parsed command line, so parsing has to be
        // done first. One warrior that fails to assemble fails the whole battle.
        for (int i = 0; i < program.settings.warrior_count; ++i)
            if (assemble_file(program, program.warriors[i].file_name, i) != 0) return m;
        set_up_battle(program);
        // The timer starts after assembly and set-up, so seconds holds the cost of the simulation
        // alone.
        const double start = cpu_seconds();
        if (engine == Engine::Production)
            run_battle(program);
        else
            reference::run_battle(program);
        m.seconds = cpu_seconds() - start;
    } catch (const ProgramExit&) {
        // The library can end a run by throwing ProgramExit. Here that counts as a failed battle,
        // even if it happened in the middle of the timed part.
        return m;
    }
    m.ok = 1;
    m.rounds = program.settings.rounds;
    m.instructions = program.battle.cycles_run;
    // The reference engine is always reported with no skipped cycles, whatever the battle state
    // holds.
    m.skipped = engine == Engine::Production ? skipped_cycles(program.battle) : 0;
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
        // Parent and child are the same program image, so the layout of Measure agrees on both
        // ends of the pipe.
        ssize_t written = write(fds[1], &m, sizeof m);
        // _exit leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent.
        _exit(written == sizeof m ? 0 : 1);
    }
    // The parent must give up its own write end before reading. Otherwise a child that died
    // without writing would never produce end of file, and the read would block forever.
    close(fds[1]);
    Measure m;
    // A crashed child gives a short read, which becomes an empty Measure with ok 0. A crash in one
    // battle thus costs that battle and not the whole benchmark.
    if (read(fds[0], &m, sizeof m) != sizeof m) m = {};
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // Set after the read, which overwrites the whole struct. Linux gives ru_maxrss in kilobytes.
    m.peak_kb = usage.ru_maxrss;
    return m;
}

// Peak memory of the program itself running a standard two-warrior battle.
long program_peak_kb(const std::string& zelkor, const std::vector<std::string>& args) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        // execv wants a null-terminated array of mutable pointers. They point into zelkor and
        // args, which stay alive until the process image is replaced.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(zelkor.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Reopening flushes the old stream first, so without the flush before the fork the
        // parent's pending text would come out a second time here.
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(zelkor.c_str(), argv.data());
        // Reached only if execv failed; 127 is the shell's customary status for a command that
        // could not be run.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    // Only a normal exit with status 0 yields a figure; a signal, a failed exec or any other
    // status gives -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// Turns a path into a label: "cds/arrow.red" becomes "arrow". A file named just ".red" keeps its
// name, since the size test requires something before the suffix.
std::string short_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".red") == 0)
        name.resize(name.size() - 4);
    return name;
}

// Every pair of the first `count` of `paths`.
void add_pairs(Workload& workload, const std::vector<std::string>& paths, size_t count,
               const std::vector<std::string>& options) {
    // Limiting count lets callers pass a number larger than the list. Since j starts above i, a
    // warrior never meets itself and no pair comes twice: n paths give n * (n - 1) / 2 battles, so
    // 20 give 190 and 6 give 15.
    count = std::min(count, paths.size());
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            workload.battles.push_back(
                {short_name(paths[i]) + " - " + short_name(paths[j]), options, {paths[i], paths[j]}});
}

// N is deduced from the array, so a list can grow or shrink without a separate length to maintain.
// The order of the names is kept.
template <size_t N>
std::vector<std::string> in_folder(const std::string& folder, const char* const (&names)[N]) {
    std::vector<std::string> paths;
    for (const char* name : names) paths.push_back(folder + "/" + name);
    return paths;
}

std::vector<Workload> make_workloads(const std::string& corpus, const std::string& presets,
                                     bool quick) {
    std::vector<Workload> workloads;
    {
        Workload w{"94", {}};
        const auto paths = in_folder(corpus + "/fsh94nop", kHillWarriors);
        const std::string rounds = quick ? "20" : "100";
        add_pairs(w, paths, quick ? 6 : paths.size(), {"-f", "-r", rounds});
        // The two extra battles pick warriors by position in kHillWarriors: 0, 4 and 17 are arrow,
        // first and Fuse, 12 and 15 are candy2 and agonyII. Reordering that list changes these
        // battles. The indices hold with --quick too, because paths has the full list and only
        // add_pairs is cut short.
        w.battles.push_back({"3: " + short_name(paths[0]) + ", " + short_name(paths[4]) + ", " +
                                 short_name(paths[17]),
                             {"-f", "-r", rounds},
                             {paths[0], paths[4], paths[17]}});
        w.battles.push_back({"-P: " + short_name(paths[12]) + " - " + short_name(paths[15]),
                             {"-P", "-f", "-r", quick ? "50" : "500"},
                             {paths[12], paths[15]}});
        workloads.push_back(std::move(w));
    }
    {
        Workload w{"88", {}};
        add_pairs(w, in_folder(corpus + "/88", k88Warriors), quick ? 5 : 12,
                  {"-8", "-f", "-r", quick ? "20" : "100"});
        workloads.push_back(std::move(w));
    }
    {
        Workload w{"lp", {}};
        add_pairs(w, in_folder(corpus + "/lp", kLpWarriors), quick ? 5 : 12,
                  {"-@", presets + "/lp.opt", "-f", "-r", quick ? "20" : "100"});
        workloads.push_back(std::move(w));
    }
    {
        Workload w{"94x", {}};
        add_pairs(w, in_folder(corpus + "/94nop", k94xWarriors), quick ? 3 : 6,
                  {"-@", presets + "/94x.opt", "-f", "-r", quick ? "4" : "10"});
        workloads.push_back(std::move(w));
    }
    return workloads;
}

// One successful battle, kept for the ranking. two_warriors is false for the three-warrior battle,
// which therefore cannot become the workload's slowest.
struct Row {
    std::string label;
    Measure fast;
    bool two_warriors = false;
};

struct Summary {
    std::string name;
    size_t battles = 0;
    // executed is instructions less the skipped cycles, so the final table recovers the skipped
    // share from these two.
    int64_t rounds = 0, instructions = 0, executed = 0;
    double seconds = 0, reference_seconds = 0, hz = 0;
    double slowest_ratio = 0;  // slowest two-warrior battle's executed instr/s over the average
    std::string slowest;
};

// Time multiplied by the clock gives machine cycles, spread over the instructions: 0.5 s at 4 GHz
// for 100 million instructions is 20 cycles each. With no instructions the result is 0 instead of
// a division by zero.
double cycles_per(double seconds, double hz, int64_t instructions) {
    return instructions > 0 ? seconds * hz / static_cast<double>(instructions) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus = "../shared/warriors";
    std::string presets = "presets";
    std::string zelkor;
    // Empty means that every workload runs.
    std::vector<std::string> only;
    bool fast_only = false;
    bool quick = false;
    // An option that takes a value matches only if another word follows it; as the last word it
    // falls through to the usage message. The same happens to a --workload with an unknown name.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--corpus") && i + 1 < argc)
            corpus = argv[++i];
        else if (!std::strcmp(argv[i], "--presets") && i + 1 < argc)
            presets = argv[++i];
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            zelkor = argv[++i];
        else if (!std::strcmp(argv[i], "--workload") && i + 1 < argc &&
                 (!std::strcmp(argv[i + 1], "94") || !std::strcmp(argv[i + 1], "88") ||
                  !std::strcmp(argv[i + 1], "lp") || !std::strcmp(argv[i + 1], "94x")))
            only.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--fast-only"))
            fast_only = true;
        else if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--corpus DIR] [--presets DIR] [--program ZELKOR] "
                         "[--workload 94|88|lp|94x]... [--fast-only] [--quick]\n",
                         argv[0]);
            return 2;
        }
    }

    int mismatches = 0, failures = 0;
    long peak_kb = 0;
    std::vector<Summary> summaries;
    for (const Workload& workload : make_workloads(corpus, presets, quick)) {
        if (!only.empty() && std::find(only.begin(), only.end(), workload.name) == only.end())
            continue;
        // The rows are printed as the battles finish, before the second clock reading exists, so
        // they have to use this one.
        const double hz_before = clock_hz();
        std::printf("Workload %s (clock %.3f GHz before)\n", workload.name.c_str(), hz_before / 1e9);
        std::printf("%-32s %6s %12s %12s %9s %9s %8s %8s %7s", "battle", "rounds", "instructions",
                    "executed", "seconds", "Mexec/s", "cyc/exec", "skipped", "peak MB");
        if (!fast_only) std::printf(" %9s %9s %6s", "ref s", "ref Mi/s", "ratio");
        std::printf("\n");
        std::vector<Row> rows;
        Summary sum;
        sum.name = workload.name;
        for (const BattleSpec& battle_spec : workload.battles) {
            const Measure fast = play_in_child(battle_spec, Engine::Production);
            // A failed battle gets no row in the ranking, adds nothing to the sums and is not
            // tried with the reference. It still makes the exit status 1.
            if (!fast.ok) {
                std::printf("%-32s failed to run\n", battle_spec.label.c_str());
                ++failures;
                continue;
            }
            ++sum.battles;
            sum.rounds += fast.rounds;
            sum.instructions += fast.instructions;
            sum.executed += fast.instructions - fast.skipped;
            sum.seconds += fast.seconds;
            peak_kb = std::max(peak_kb, fast.peak_kb);
            rows.push_back({battle_spec.label, fast, battle_spec.warriors.size() == 2});
            const int64_t executed = fast.instructions - fast.skipped;
            // The label is padded and cut to 32 characters, so long names do not push the columns
            // out of line.
            std::printf("%-32.32s %6lld %12lld %12lld %9.4f %9.1f %8.2f %7.1f%% %7.1f",
                        battle_spec.label.c_str(), static_cast<long long>(fast.rounds),
                        static_cast<long long>(fast.instructions),
                        static_cast<long long>(executed), fast.seconds,
                        executed / fast.seconds / 1e6, cycles_per(fast.seconds, hz_before, executed),
                        fast.instructions ? 100.0 * fast.skipped / fast.instructions : 0.0,
                        fast.peak_kb / 1024.0);
            if (!fast_only) {
                const Measure ref = play_in_child(battle_spec, Engine::Reference);
                sum.reference_seconds += ref.seconds;
                // Equal results are not enough: the reference must also have used the same number
                // of cycles. A reference run that failed has ok 0 and counts as a mismatch.
                const bool same =
                    ref.ok && ref.outcome == fast.outcome && ref.instructions == fast.instructions;
                if (!same) ++mismatches;
                std::printf(" %9.4f %9.1f %6.2f%s", ref.seconds,
                            ref.instructions / ref.seconds / 1e6, ref.seconds / fast.seconds,
                            same ? "" : "  OUTCOMES DIFFER");
            }
            std::printf("\n");
        }
        const double hz_after = clock_hz();
        sum.hz = (hz_before + hz_after) / 2;
        std::printf("(clock %.3f GHz after; the rows above count cycles at the clock before, the\n"
                    " slowest ten and the totals at the mean, %.3f GHz)\n",
                    hz_after / 1e9,
                    sum.hz / 1e9);

        // The slowest ten by cycles per executed instruction.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            // Compares seconds per executed instruction by cross-multiplying, which avoids
            // dividing by a battle's executed count. With 2 s for 100 and 3 s for 200
            // instructions, 2 * 200 > 3 * 100 puts the first in front, as the slower one.
            return a.fast.seconds * (b.fast.instructions - b.fast.skipped) >
                   b.fast.seconds * (a.fast.instructions - a.fast.skipped);
        });
        // Total instructions over total time, so long battles weigh more than they would in a mean
        // of the rows' speeds.
        const double average = sum.executed / sum.seconds;
        std::printf("Slowest ten of workload %s:\n", workload.name.c_str());
        for (size_t i = 0; i < rows.size() && i < 10; ++i) {
            const int64_t executed = rows[i].fast.instructions - rows[i].fast.skipped;
            std::printf("  %-32.32s %8.2f cycles/exec %9.1f Mexec/s (%.2f of the average)\n",
                        rows[i].label.c_str(), cycles_per(rows[i].fast.seconds, sum.hz, executed),
                        executed / rows[i].fast.seconds / 1e6,
                        executed / rows[i].fast.seconds / average);
        }
        // The rows are already sorted slowest first, so the first one with two warriors is the
        // slowest of its kind and the search can stop. At 60 million instructions a second against
        // an average of 80 million the ratio is 0.75; lower is slower.
        for (const Row& row : rows)
            if (row.two_warriors) {
                sum.slowest_ratio =
                    (row.fast.instructions - row.fast.skipped) / row.fast.seconds / average;
                sum.slowest = row.label;
                break;
            }
        std::printf("\n");
        summaries.push_back(sum);
    }

    std::printf("%-8s %7s %7s %13s %13s %8s %9s %9s %9s %9s %8s %13s", "workload", "battles",
                "rounds", "instructions", "executed", "seconds", "Mexec/s", "Minstr/s",
                "cyc/exec", "cyc/instr", "skipped", "slowest/avg");
    if (!fast_only) std::printf(" %9s", "ref ratio");
    std::printf("\n");
    for (const Summary& s : summaries) {
        std::printf("%-8s %7zu %7lld %13lld %13lld %8.3f %9.1f %9.1f %9.2f %9.2f %7.1f%% %13.2f",
                    s.name.c_str(), s.battles, static_cast<long long>(s.rounds),
                    static_cast<long long>(s.instructions), static_cast<long long>(s.executed),
                    s.seconds, s.executed / s.seconds / 1e6, s.instructions / s.seconds / 1e6,
                    cycles_per(s.seconds, s.hz, s.executed),
                    cycles_per(s.seconds, s.hz, s.instructions),
                    s.instructions ? 100.0 * (s.instructions - s.executed) / s.instructions : 0.0,
                    s.slowest_ratio);
        // Reference time over production time for the same battles: above 1 the production path is
        // the faster one.
        if (!fast_only) std::printf(" %9.2f", s.reference_seconds / s.seconds);
        std::printf("\n");
    }
    std::printf("peak memory of a benchmark battle: %.1f MB\n", peak_kb / 1024.0);
    if (!fast_only)
        std::printf("outcomes: %s\n",
                    mismatches == 0 ? "identical to the reference in every battle"
                                    : "DIFFERENT (see above)");
    // Measured only when --program is given, and independent of the workloads selected. The battle
    // runs in the given executable itself, so its peak does not include the benchmark's own memory
    // use.
    if (!zelkor.empty()) {
        const std::vector<std::string> args = {"-b", "-f", "-r", "100",
                                               corpus + "/94nop/2pd2.red",
                                               corpus + "/94nop/goblin.red"};
        std::printf("peak memory of '%s -b -f -r 100 2pd2 goblin' (94nop): %.1f MB\n",
                    zelkor.c_str(), program_peak_kb(zelkor, args) / 1024.0);
    }
    // The status is 0 only if no battle failed and no outcome differed. With --fast-only nothing
    // is compared, so only failures count; 2 is reserved for wrong usage.
    return mismatches == 0 && failures == 0 ? 0 : 1;
}
