// Battles: a reusable context holding one engine record, loaded with the
// warriors' code and the checked settings for every battle and played by the
// engine's own round loop; the outcome read back from the engine's counters.
// Also the seeds: explicit clock seconds, pair seeds for runners, the clock.
#include "sim/battle.h"

#include <ctime>
#include <new>

#include "eval/eval.h"
#include "lib/internal.h"
#include "sim/results.h"

namespace zelkor {

namespace {

// Each entry point ends in Context::run, which checks the settings, then the warriors, then
// overwrites the engine record and plays the rounds. play and play_pair read their numbers out of
// that same record afterwards, so they must do so before the next run replaces it. The record, the
// null console, the cached settings and the hook live in the context and outlast a battle. The
// allocation limit is held per thread instead and is copied into the record at each load.
thread_local uint64_t allocation_limit = 0;

}  // namespace

namespace detail {

uint64_t thread_allocation_limit() {
    return allocation_limit;
}

void check_warriors(std::span<const Warrior> warriors, const Settings& checked) {
    const int count = static_cast<int>(warriors.size());
    for (int i = 0; i < count; ++i) {
        const Warrior& warrior = warriors[static_cast<size_t>(i)];
        // This test comes before data() is used, and the message counts from 1, so index 0 is
        // reported as warrior 1.
        if (!warrior.valid())
            throw Error(Error::Kind::Battle,
                        "Warrior " + std::to_string(i + 1) + " of the battle is empty");
        const Warrior::Data& data = warrior.data();
        std::string why;
        if (!fits_checked(data, checked, count, &why)) throw Error(Error::Kind::Battle, why);
        // The place in the list matters: a source that reads a register it never assigned can pass
        // at index 0, where `first` is used, and be refused at index 1, where `later` is.
        if (data.as_warrior(i).failed)
            throw Error(Error::Kind::Battle,
                        "Warrior \"" + data.first.name +
                            "\" does not assemble as a later warrior of a battle:\n" +
                            data.later.diagnostics);
    }
}

// The record may still hold the previous battle, so counters, queues, P-space, run state and
// registers are reset here along with the new settings and code.
void load_battle(Program& program, std::span<const Warrior> warriors, const Settings& checked,
                 std::optional<Seed> seed) {
    const int count = static_cast<int>(warriors.size());
    RunSettings& s = program.settings;
    s.rounds = checked.rounds;
    s.core_size = checked.core_size;
    s.max_cycles = checked.cycles;
    s.max_processes = checked.processes;
    s.max_length = checked.max_length;
    s.min_distance = checked.min_distance;
    s.pspace_size = checked.pspace_size;
    s.fixed_position = checked.fixed_position;
    s.fixed_series = checked.fixed_series ? 1 : 0;
    s.permutate = checked.permutate ? 1 : 0;
    s.icws88 = checked.icws88 ? 1 : 0;
    s.score_formula = checked.formula;
    s.warrior_count = count;
    s.debug = 0;
    s.query = -1;

    for (int i = 0; i < count; ++i) {
        const Warrior::Data& data = warriors[static_cast<size_t>(i)].data();
        const AssembledCode& code = data.as_warrior(i);
        ::Warrior& w = program.warriors[static_cast<size_t>(i)];
        w.pin = code.pin;
        w.queue = ProcessQueue{};
        w.last_result = 0;
        w.pspace_index = code.pspace_index;
        w.position = 0;
        w.length = code.length;
        w.start = code.start;
        // The whole array is cleared, not just the part this battle uses, because how it is
        // divided depends on the warrior count, which may differ from last time.
        w.results.fill(0);
        w.name = code.name;
        w.author = code.author;
        w.file_name = data.file_name;
        w.code.assign(code.code.begin(), code.code.end());
        w.next = 0;
    }
    program.pspace.count = 0;
    for (auto& array : program.pspace.arrays) array.clear();
    program.run = RunState{};
    clear_registers(program.registers);

    BattleState& battle = program.battle;
    battle.keep_buffers = true;
    // Kept apart from the clock value so that an explicit seed of 0 is still told from no seed,
    // which also stores 0.
    battle.clock_given = seed.has_value();
    battle.clock = seed ? static_cast<int32_t>(*seed) : 0;
    battle.allocation_limit = allocation_limit;
}

}  // namespace detail

struct Battle::Context {
    std::unique_ptr<Program> program = std::make_unique<Program>();
    FILE* console = detail::open_null_stream();
    // The last settings checked, so that a runner's millions of battles on
    // the same settings check them once.
    bool have_checked = false;
    Settings given;
    int warriors = 0;
    Settings checked;
    std::function<void()> between_rounds;

    Context() {
        program->io.in = nullptr;
        program->io.out = console;
        program->io.err = console;
    }
    ~Context() { std::fclose(console); }

    // A hit needs the same settings and the same count: equal settings for 3 warriors after a
    // battle of 2 are checked again. The flag is dropped first, so an exception midway cannot
    // leave `checked` paired with the wrong `given`. The reference returned is to the cached
    // member, which the next miss overwrites.
    const Settings& check(const Settings& settings, int count) {
        if (!have_checked || count != warriors || !(settings == given)) {
            have_checked = false;
            checked = detail::checked_settings(settings, count, nullptr);
            given = settings;
            warriors = count;
            have_checked = true;
        }
        return checked;
    }

    // Plays the loaded battle; a buffer the engine cannot have comes back as
    // std::bad_alloc.
    void run(std::span<const Warrior> warriors, const Settings& settings,
             std::optional<Seed> seed) {
        if (warriors.empty() || warriors.size() > MAX_WARRIORS)
            throw Error(Error::Kind::Battle, "A battle takes 1 to " + std::to_string(MAX_WARRIORS) +
                                                 " warriors, not " +
                                                 std::to_string(warriors.size()));
        const Settings& c = check(settings, static_cast<int>(warriors.size()));
        // Both checks run before the load, so a refused battle leaves the engine record as it was.
        detail::check_warriors(warriors, c);
        detail::load_battle(*program, warriors, c, seed);
        try {
            set_up_battle(*program);
            // play reports this counter, and with zero rounds neither branch below runs, so it has
            // to be cleared here.
            program->battle.cycles_run = 0;
            if (c.rounds > 0 && between_rounds)
                run_rounds_with_hook();
            else if (c.rounds > 0)
                run_battle(*program);
        } catch (const ProgramExit&) {
            throw std::bad_alloc();
        }
    }

    // run_battle's rounds one at a time, the hook called between them; the
    // buffers are given back whatever the hook throws.
    void run_rounds_with_hook() {
        Program& p = *program;
        begin_battle(p);
        try {
            while (p.battle.round <= p.settings.rounds) {
                play_round(p);
                // The counter is tested again so that the hook runs only between rounds: twice for
                // 3 rounds, not at all for 1.
                if (p.battle.round <= p.settings.rounds) between_rounds();
            }
        } catch (...) {
            end_battle(p);
            throw;
        }
        end_battle(p);
    }
};

Battle::Battle() : context_(std::make_unique<Context>()) {}
// Defaulted here rather than in the class because unique_ptr needs the complete Context to destroy
// it.
Battle::~Battle() = default;
Battle::Battle(Battle&&) noexcept = default;
Battle& Battle::operator=(Battle&&) noexcept = default;

BattleResult Battle::play(std::span<const Warrior> warriors, const Settings& settings,
                          std::optional<Seed> seed) {
    // A moved-from Battle has no context; it gets a new one here, without the hook that moved
    // away.
    if (!context_) context_ = std::make_unique<Context>();
    if (!seed && !settings.fixed_series && settings.fixed_position == 0) seed = clock_seed();
    context_->run(warriors, settings, seed);
    Program& program = *context_->program;
    const int count = static_cast<int>(warriors.size());

    BattleResult result;
    result.settings = context_->checked;
    result.rounds = result.settings.rounds;
    result.cycles = program.battle.cycles_run;
    // Set before the loop because warrior_score works from these registers, where W stands for the
    // warrior count.
    set_register(program.registers, 'W', count);
    result.warriors.resize(static_cast<size_t>(count));
    for (int w = 0; w < count; ++w) {
        const ::Warrior& warrior = program.warriors[static_cast<size_t>(w)];
        WarriorOutcome& outcome = result.warriors[static_cast<size_t>(w)];
        // The counters hold `count` survival entries followed by `count - 1` death entries. With 3
        // warriors, indices 0 to 2 are survivals and 3 to 4 are deaths. Entry 0 counts wins, and
        // entries 1 up to `count - 1` are summed as ties. With 1 warrior the death range is empty.
        outcome.survived.assign(warrior.results.begin(), warrior.results.begin() + count);
        outcome.died.assign(warrior.results.begin() + count,
                            warrior.results.begin() + (2 * count - 1));
        outcome.wins = warrior.results[0];
        for (int k = 1; k < count; ++k) outcome.ties += warrior.results[static_cast<size_t>(k)];
        for (int32_t d : outcome.died) outcome.losses += d;
        outcome.score = warrior_score(program, w);
        result.names.push_back(warrior.name);
        result.authors.push_back(warrior.author);
    }
    return result;
}

// The hook stays for all later battles of this context, play_pair included; an empty function goes
// back to run_battle.
void Battle::set_between_rounds(std::function<void()> hook) {
    if (!context_) context_ = std::make_unique<Context>();
    context_->between_rounds = std::move(hook);
}

Battle::PairResult Battle::play_pair(const Warrior& a, const Warrior& b, const Settings& settings,
                                     std::optional<Seed> seed) {
    if (!context_) context_ = std::make_unique<Context>();
    if (!seed && !settings.fixed_series && settings.fixed_position == 0) seed = clock_seed();
    const Warrior pair[2] = {a, b};
    context_->run(pair, settings, seed);
    const Program& program = *context_->program;
    PairResult result;
    result.a_wins = program.warriors[0].results[0];
    result.b_wins = program.warriors[1].results[0];
    // With two warriors a tie is a round both survive, so one warrior's counter is enough; each
    // one's losses are the other's wins.
    result.ties = program.warriors[0].results[1];
    return result;
}

// Builds and frees a whole context per call; a caller with many battles saves that by keeping one
// Battle.
BattleResult battle(std::span<const Warrior> warriors, const Settings& settings,
                    std::optional<Seed> seed) {
    Battle context;
    return context.play(warriors, settings, seed);
}

Seed pair_seed(Seed run_seed, uint64_t first_identity, uint64_t second_identity) {
    // The pair's order does not matter; each step is a full-period 64-bit mix.
    const uint64_t low = first_identity < second_identity ? first_identity : second_identity;
    const uint64_t high = first_identity < second_identity ? second_identity : first_identity;
    auto mix = [](uint64_t x) {
        x += 0x9e3779b97f4a7c15ull;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    };
    // The identities enter at separate steps, so two equal ones do not cancel out as they would in
    // low ^ high. The remainder below is 0 to 2147483645, hence the added 1: h = 2147483646 gives
    // seed 1.
    const uint64_t h = mix(mix(mix(static_cast<uint64_t>(run_seed)) ^ low) ^ high);
    // 1 .. 2147483646: never 0 or 2147483647, which the generator takes to 0.
    return static_cast<Seed>(1 + h % 2147483646u);
}

// Counts whole seconds, so battles started within the same second get the same seed.
Seed clock_seed() {
    return static_cast<Seed>(std::time(nullptr));
}

// Affects only the calling thread, from its next load on; a new thread starts at 0.
void set_allocation_limit(uint64_t bytes) {
    allocation_limit = bytes;
}

}  // namespace zelkor
