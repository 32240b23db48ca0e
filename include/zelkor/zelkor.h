// libzelkor: the Core War simulator as a library.
//
// Read this header top to bottom and you can assemble warriors, play
// battles and read their results in-process, from as many threads as you
// like. The library plays, lists and reports exactly as `zelkor-server`
// does: the same numbers for the same settings and placement, the same
// bytes for listings, KotH lines and diagnostics.
//
//     #include <zelkor/zelkor.h>
//
//     zelkor::Settings settings = zelkor::Settings::from_options({"-r", "100", "-f"});
//     zelkor::Warrior a = zelkor::load("dwarf.red", settings);
//     zelkor::Warrior b = zelkor::load("paper.red", settings);
//     zelkor::BattleResult result = zelkor::battle({a, b}, settings);
//     std::fputs(result.koth().c_str(), stdout);   // the two "-k" lines
//
// Rules the whole interface keeps:
//   - Nothing here ends the process, prints, or keeps mutable global state.
//   - Every failure the program would report (bad settings, a broken
//     warrior, a file that cannot be read, a battle the warriors were not
//     assembled for) is thrown as zelkor::Error, whose what() is the
//     program's own message text. Memory that cannot be had is thrown as
//     std::bad_alloc.
//   - Warriors are immutable values that share their code: copy them
//     freely, and let any number of threads play battles on the same
//     warriors at once. A Battle context belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The library's version, the same as the programs' (and as version()).
#define ZELKOR_VERSION_MAJOR 0
#define ZELKOR_VERSION_MINOR 9
#define ZELKOR_VERSION_PATCH 2
#define ZELKOR_VERSION_STRING "0.9.2"

// Only this interface is exported; the engine behind it keeps its names to
// itself, so they cannot clash with a program's own.
#pragma GCC visibility push(default)

namespace zelkor {

// The library's version, the same as the programs'.
const char* version();

// ---------------------------------------------------------------------------
// Errors

class Error : public std::runtime_error {
public:
    enum class Kind {
        Settings,  // a setting or option word the command line would refuse
        Assembly,  // a source that does not assemble (diagnostics() has the text)
        File,      // a warrior file that cannot be opened or read
        Battle,    // warriors and settings that cannot play together
    };
    Error(Kind kind, std::string message, std::string diagnostics = {});
    Kind kind() const noexcept { return kind_; }
    // For Kind::Assembly and Kind::File: exactly what zelkor-server prints on
    // standard error for that source (what() is the same text). Empty for the
    // other kinds.
    const std::string& diagnostics() const noexcept { return diagnostics_; }
    // what() without the blank lines the program's layout puts before and
    // after it: for a program that prefixes the text with its own name.
    std::string message() const;

private:
    Kind kind_;
    std::string diagnostics_;
};

// ---------------------------------------------------------------------------
// Settings

// The battle settings, with the command line's meaning. Zero in
// min_distance, pspace_size or fixed_position means what leaving the option
// out means: the warrior length, the derived P-space size (core size over
// its largest divisor up to 16), no fixed position.
struct Settings {
    int32_t core_size = 8000;     // -s
    int32_t cycles = 80000;       // -c  cycles until a tie
    int32_t processes = 8000;     // -p  processes per warrior
    int32_t max_length = 100;     // -l
    int32_t min_distance = 0;     // -d  0: same as max_length
    int32_t pspace_size = 0;      // -S  0: derived from core_size
    int32_t rounds = 1;           // -r
    bool fixed_series = false;    // -f  placement seeded from the warriors' code
    int32_t fixed_position = 0;   // -F  position of warrior 2 in round 1; 0: none
    bool permutate = false;       // -P  (two warriors only)
    bool icws88 = false;          // -8
    std::string formula = "(W*W-1)/S";  // -=  score formula in W and S

    // Settings from zelkor's own option words ("-r", "100", "-@", "file.opt",
    // ...), read by the program's option code with its ranges, options files
    // (up to input_file_limit bytes each) and derived defaults. An options
    // file that cannot be opened is named in the error, with the reason (the
    // program itself keeps its words, "Cannot open parameter file"). A score
    // formula that cannot be read at all is refused here; one that divides by
    // zero for some number of warriors, in checked(). Words that only shape the program's printing
    // ("-b", "-k", "-o", "-V") are accepted and ignored; "-e" and "-Q", and any
    // word that is not an option (a warrior file), throw Error(Settings), and
    // so does "-@ -" (no standard input is read here). The checks that do not
    // depend on the number of warriors run here, the others in checked().
    // The error's what() is the program's complaint text, as printed.
    static Settings from_options(const std::vector<std::string>& words);
    // The same, starting from `base` instead of the program's defaults: a word
    // overrides the base; rounds not given by the words stay base.rounds
    // (except under -P, where the program derives them). A runner whose own
    // default is 100 rounds passes a base with rounds = 100.
    static Settings from_options(const std::vector<std::string>& words, const Settings& base);

    // The settings of a hill preset ("94nop", "88", "lp", "tiny", ...): the
    // options file NAME.opt read as from_options({"-@", file}) reads it, so
    // rounds stay 1 unless the preset sets them. The file is looked for in
    // each of preset_folders() in turn. An unknown name (or one with a
    // folder in it) throws Error(Settings) naming the presets there are.
    static Settings preset(const std::string& name);
    // The same, looking in `folder` only.
    static Settings preset(const std::string& name, const std::string& folder);
    // The folders preset(name) looks in, in order (existing or not):
    //   1. share/zelkor/presets beside the installed library: PREFIX/lib/..
    //      for the shared library, PREFIX/bin/.. for a program that linked
    //      the static one;
    //   2. share/zelkor/presets under the install prefix the library was
    //      built for (the CMake package's ZELKOR_PRESETS_DIR and zelkor.pc's
    //      presetsdir say where it is);
    //   3. the folder in the environment variable ZELKOR_PRESETS, if set;
    //   4. presets/ of the source tree the library was built from, so that a
    //      build that was never installed finds them too.
    static std::vector<std::string> preset_folders();
    // The names of the presets found there, sorted, without repeats.
    static std::vector<std::string> preset_names();

    // The settings of a battle of `warriors` warriors with the derived values
    // filled in (min_distance, pspace_size), after the ranges of the option
    // table and the program's checks in the program's order. rounds stay as
    // they are: from_options already derived them under -P when no "-r" was
    // given. Throws Error(Settings) with the complaint texts of every failed
    // check, concatenated as the program prints them (without the usage
    // banner the program prints before them).
    Settings checked(int warriors) const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// ---------------------------------------------------------------------------
// Warriors

// A constant given to the assembler from outside the source: the source
// sees it as if it began with the line "name EQU value", so that a tuner can
// vary a warrior's numbers without templating its text. The name is a
// Redcode identifier that is not an opcode, modifier, pseudo-opcode or
// predefined constant; assemble() and load() throw std::invalid_argument for
// any other, and for a name given twice.
struct Constant {
    std::string name;
    int32_t value = 0;
};

// An assembled warrior: immutable, cheap to copy, shared by every copy.
//
// Assembly depends on the battle: the predefined constants (CORESIZE,
// MAXPROCESSES, MAXCYCLES, MAXLENGTH, MINDISTANCE, WARRIORS, ROUNDS,
// PSPACESIZE) take the battle's values, numbers are folded into the core,
// and -8 changes the rules. A warrior therefore records what it was
// assembled under, and a battle whose settings would have assembled it
// differently throws Error(Battle) instead of playing it. core_size,
// max_length and icws88 always count; the others only when the source used
// their constant.
class Warrior {
public:
    Warrior();  // an empty warrior; only assignment and valid() are meaningful

    bool valid() const noexcept { return data_ != nullptr; }
    const std::string& name() const;    // ";name", or "Unknown"
    const std::string& author() const;  // ";author", or "Anonymous"
    const std::string& file_name() const;  // as given to load(), or the name given to assemble()
    int32_t length() const;             // instructions
    int32_t start() const;              // offset of the first instruction executed

    // What the program prints for this warrior without -b: the
    // "Program ... by ..." line, the listing and the blank line after it.
    std::string listing() const;
    // What the program printed on standard error while assembling it
    // (warnings and the summary line, if any); empty for a clean source.
    const std::string& diagnostics() const;
    // The source text it was assembled from (a file's bytes for load()), so
    // that a warrior can be shipped elsewhere and assembled again.
    const std::string& source() const;

    // The settings it was assembled under (checked for `assembled_warriors`).
    const Settings& settings() const;
    int assembled_warriors() const;
    // Whether a battle of `warriors` warriors under `settings` would have
    // assembled this warrior the same way; when not, `why` gets the reason.
    bool fits(const Settings& settings, int warriors, std::string* why = nullptr) const;

    // The constants it was assembled with, in the order given (none for a
    // warrior assembled without them).
    const std::vector<Constant>& constants() const;

    // The warrior's identity for runners: a 64-bit FNV-1a hash of source(),
    // the same on every machine (continued over the constants' names and
    // values, when there are any).
    uint64_t source_hash() const;

    struct Data;  // opaque
    const Data& data() const;

private:
    explicit Warrior(std::shared_ptr<const Data> data);
    std::shared_ptr<const Data> data_;
    friend Warrior assemble(std::string_view, const Settings&, std::string_view, int);
    friend Warrior load(const std::string&, const Settings&, int);
    friend Warrior assemble(std::string_view, const Settings&, std::string_view, int,
                            std::span<const Constant>);
    friend Warrior load(const std::string&, const Settings&, int, std::span<const Constant>);
};

// The most bytes a warrior file or an options file may hold (4 MiB), in the
// programs as here; a warrior of a few kilobytes is already large.
inline constexpr int64_t input_file_limit = 4 * 1024 * 1024;

// Assembles a source text for battles of `warriors` warriors under
// `settings`. `file_name` stands where the program would name the file in its
// messages (empty: standard input). Throws Error(Assembly) with the exact
// diagnostics text when the source does not assemble, a source of more than
// input_file_limit bytes included.
Warrior assemble(std::string_view source, const Settings& settings,
                 std::string_view file_name = "", int warriors = 2);

// Assembles a file. Throws Error(File) when it cannot be read, when it holds
// more than input_file_limit bytes (an endless file such as /dev/zero is
// refused there), or when `path` holds a NUL byte, with the program's message
// as diagnostics(). A FIFO is not waited on: one that no process holds open
// for writing reads as an empty source.
Warrior load(const std::string& path, const Settings& settings, int warriors = 2);

// The same with constants from outside the source (see Constant).
Warrior assemble(std::string_view source, const Settings& settings, std::string_view file_name,
                 int warriors, std::span<const Constant> constants);
Warrior load(const std::string& path, const Settings& settings, int warriors,
             std::span<const Constant> constants);

// ---------------------------------------------------------------------------
// Battles

// Placement seed: the battle the program plays when its clock reads `seed`
// seconds (without -f and -F). Any 32-bit value is a seed.
using Seed = int64_t;

// One warrior's outcome over all rounds.
struct WarriorOutcome {
    int32_t wins = 0;    // rounds it alone survived
    int32_t ties = 0;    // rounds it survived together with others
    int32_t losses = 0;  // rounds it died
    int32_t score = 0;   // the formula score the program prints
    // survived[k]: rounds it survived with k others alive (k < warriors);
    // died[j - 2]: rounds it died while j warriors were alive (j >= 2).
    std::vector<int32_t> survived;
    std::vector<int32_t> died;
};

struct BattleResult {
    Settings settings;        // as checked for this battle
    int32_t rounds = 0;       // rounds played
    int64_t cycles = 0;       // cycles executed over all rounds
    std::vector<WarriorOutcome> warriors;  // in battle order
    std::vector<std::string> names, authors;

    // The bytes the program prints with -k, and without it (-o sorts).
    std::string koth() const;
    std::string results(bool sorted = false) const;
};

// A reusable battle context: it keeps the core, the queues and the other
// per-battle buffers between battles, so that a thread playing many battles
// allocates nothing per battle beyond the result. Not shared between threads.
class Battle {
public:
    Battle();
    ~Battle();
    Battle(Battle&&) noexcept;
    Battle& operator=(Battle&&) noexcept;

    // Plays 1 to 36 warriors (in this order: the first is the program's
    // warrior 1) under `settings`. `seed` matters only without fixed_series
    // and fixed_position; without a seed, the clock's current second is used,
    // as the program does.
    BattleResult play(std::span<const Warrior> warriors, const Settings& settings,
                      std::optional<Seed> seed = std::nullopt);

    // Two warriors, only the three numbers, for runners that play millions
    // of pairs: wins of a, wins of b, ties.
    struct PairResult {
        int32_t a_wins = 0, b_wins = 0, ties = 0;
    };
    PairResult play_pair(const Warrior& a, const Warrior& b, const Settings& settings,
                         std::optional<Seed> seed = std::nullopt);

    // A function this context's battles call between rounds (after every
    // round but the last), on the playing thread: what it throws ends the
    // battle and comes through, so that a caller can let a long battle be
    // stopped. None by default; an empty function removes it.
    void set_between_rounds(std::function<void()> hook);

    struct Context;  // opaque

private:
    std::unique_ptr<Context> context_;
};

// One battle in a fresh context.
BattleResult battle(std::span<const Warrior> warriors, const Settings& settings,
                    std::optional<Seed> seed = std::nullopt);
inline BattleResult battle(std::initializer_list<Warrior> warriors, const Settings& settings,
                           std::optional<Seed> seed = std::nullopt) {
    return battle(std::span<const Warrior>(warriors.begin(), warriors.size()), settings, seed);
}

// A seed for a pair of warriors derived from a run's seed and two 64-bit
// identities (content hashes), independent of everything else; never one of
// the generator's fixed points. Runners use it so that a pair's result does
// not depend on the order or company it is played in.
Seed pair_seed(Seed run_seed, uint64_t first_identity, uint64_t second_identity);

// The current clock second, as the program would seed from it.
Seed clock_seed();

// ---------------------------------------------------------------------------
// Tournaments: many pairs on every core

// One played pair: warriors a and b are indices into the runner's warrior
// list, and a comes before b in it.
struct PairOutcome {
    int32_t a = 0, b = 0;
    int32_t a_wins = 0, b_wins = 0, ties = 0;
    Seed seed = 0;  // the pair's placement seed (0 with fixed_series or fixed_position)
};

// The pairs of a round robin of `count` warriors (every two once, a < b, in
// order), or, when `against` is not zero, of benchmark mode: each of the
// first `count` warriors against each of the `against` warriors after them.
std::vector<std::pair<int32_t, int32_t>> tournament_pairs(int32_t count, int32_t against = 0);

struct TournamentOptions {
    int jobs = 0;               // threads; 0: every core
    std::optional<Seed> seed;   // the run's seed; none: clock_seed()
    // Called once per finished pair, from the worker threads but never two at
    // once, in the order pairs finish. Throwing from it stops the run.
    std::function<void(const PairOutcome&)> on_pair;
    // Set it (from any thread, a signal handler included) to stop handing out
    // pairs; pairs already playing finish and are reported.
    const std::atomic<bool>* stop = nullptr;
};

// Plays `pairs` of `warriors` (two-warrior battles under `settings`) on
// `jobs` threads, each with one Battle context, longest-expected pairs
// first. A pair's seed is pair_seed(run seed, the two source hashes); with a
// seed, a pair is played with the warrior of the smaller source hash as
// warrior 1 (list order when they are equal), so that its result is the same
// whatever the list's order, the jobs or the company; with fixed_series or
// fixed_position it is played as listed, like the program's "a b". Returns
// the outcomes in the order of `pairs` (pairs left out by a stop are absent).
std::vector<PairOutcome> play_pairs(std::span<const Warrior> warriors,
                                    std::span<const std::pair<int32_t, int32_t>> pairs,
                                    const Settings& settings, const TournamentOptions& options = {});

// A warrior's standing over its pairs. score is the hills' score: the mean,
// over its opponents, of 3 x wins % + ties % (300: won every round).
struct Standing {
    int32_t warrior = 0;
    double score = 0, wins_percent = 0, losses_percent = 0, ties_percent = 0;
    int64_t wins = 0, losses = 0, ties = 0, rounds = 0;
    int32_t opponents = 0;
};

// Standings of warriors 0 .. count - 1 from `outcomes`, best first. Equal
// scores are ordered by exact integer sums, the same on every run (the rule
// is documented in the implementation and in the runner's manual).
std::vector<Standing> rank(std::span<const PairOutcome> outcomes, int32_t count, int32_t rounds);

// The formula scores (-=) the program prints for the two warriors of a pair
// played under `settings`: a win counts as one survivor, a tie as two, with
// W = 2. A formula that fails to evaluate gives -2147483648, as in the program.
struct PairScores {
    int32_t a = 0, b = 0;
};
PairScores pair_scores(const PairOutcome& outcome, const Settings& settings);

// ---------------------------------------------------------------------------
// Watching a round (recording hook)

// What an executed instruction did to a cell.
enum class Access : uint8_t {
    Execute,    // the instruction at the address was executed
    Read,       // a number or instruction was read from the cell
    Write,      // the cell was written (MOV, arithmetic results, LDP, ...)
    Increment,  // a post-increment mode raised one of its numbers
    Decrement,  // a pre-decrement mode (or DJN) lowered one of its numbers
};

// The contents of one cell of the core: the opcode (its index in MOV ADD SUB
// MUL DIV MOD JMZ JMN DJN CMP SLT SPL DAT JMP SEQ SNE NOP LDP STP), the
// modifier (its index in A B AB BA F X I), the two modes as their characters
// (# $ @ < > * { }) and the two numbers as the core holds them, folded into
// 0 .. core size - 1.
struct Instruction {
    uint8_t opcode = 12, modifier = 4;
    char a_mode = '$', b_mode = '$';
    int32_t a_value = 0, b_value = 0;
    friend bool operator==(const Instruction&, const Instruction&) = default;
};

// Receives the events of one round played through the library's one-step
// loop. The fast path never calls an observer: a battle without one costs
// nothing more for this hook's existence.
//
// For each instruction, in this order: executing(); accessed() with
// Execute at the pc; accessed() for every cell the A-operand touched, then
// the B-operand (an immediate operand touches none; a direct one reads its
// cell; an indirect one reads, or first decrements, its intermediate cell,
// reads the cell it designates, and afterwards increments the intermediate
// cell for the post-increment modes); accessed() once for the cell the
// operation changed (Write for MOV, ADD, SUB, MUL, LDP and for DIV and MOD
// unless every divisor was zero, Decrement for DJN); changed() for every
// Write, Increment and Decrement among them, in their order, with the cell's
// contents after the instruction; executed(); and, when that was the
// warrior's last process, died(). A cell touched several times is reported
// each time.
class RoundObserver {
public:
    virtual ~RoundObserver() = default;
    // The round has been placed and loaded: `positions` are the warriors'
    // load addresses, in battle order (each warrior's code fills `length()`
    // cells from there, wrapping at the end of the core).
    virtual void round_started(std::span<const int32_t> positions) { (void)positions; }
    // Right after round_started(): the whole core as loaded, address 0 first.
    virtual void core_loaded(std::span<const Instruction> core) { (void)core; }
    // Warrior `warrior` is about to execute the instruction at `pc`; `step`
    // counts instructions executed in the round so far (from 0).
    virtual void executing(int warrior, int32_t pc, int64_t step) = 0;
    // A cell the current instruction touched.
    virtual void accessed(int warrior, Access access, int32_t address) = 0;
    // A cell the instruction wrote, incremented or decremented, and what it
    // holds once the instruction is done.
    virtual void changed(int warrior, int32_t address, const Instruction& contents) {
        (void)warrior, (void)address, (void)contents;
    }
    // After each instruction: the warrior's process count.
    virtual void executed(int warrior, int32_t processes) { (void)warrior, (void)processes; }
    // A warrior's last process died at instruction `step` of the round.
    virtual void died(int warrior, int64_t step) { (void)warrior, (void)step; }
};

// The outcome of one watched round.
struct RoundOutcome {
    int32_t round = 0;
    int64_t steps = 0;                 // instructions executed in the round
    std::vector<bool> alive;           // per warrior, at the end
    std::vector<int64_t> died_at;      // per warrior: step of death, or -1
};

// Plays the battle up to round `round` (1-based): the rounds before it are
// played normally, so that placement and P-space are those of round `round`
// of the same battle, and that round is played through the one-step loop
// with `observer` told of every instruction. Returns how the round ended.
// The round must be one of the battle's (1 .. rounds, as checked), else
// Error(Battle); what the observer throws ends the round and comes through.
RoundOutcome watch_round(std::span<const Warrior> warriors, const Settings& settings,
                         int32_t round, RoundObserver& observer,
                         std::optional<Seed> seed = std::nullopt);

// ---------------------------------------------------------------------------
// Testing aid

// Limits the bytes of the buffers a battle allocates on the calling thread
// (core, process queues, P-space, placement pool) from now on; 0 lifts the
// limit. A battle that would need more throws std::bad_alloc, exactly as when
// the system refuses the memory. For tests of the out-of-memory paths.
void set_allocation_limit(uint64_t bytes);

}  // namespace zelkor

#pragma GCC visibility pop
