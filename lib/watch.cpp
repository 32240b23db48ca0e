// Watching one round: the battle is loaded as Battle::play loads it, the
// rounds before the watched one are played by the engine's own round loop
// (the fast path), and the watched round by the same round steps on the
// stepping loop's observed variant, so that every instruction reaches the
// observer and the round plays exactly as unwatched.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "lib/internal.h"
#include "sim/battle.h"
#include "sim/engine.h"

namespace zelkor {
namespace {

// The engine's observer in terms of the public one: numbers the steps, adds
// the execution itself to the cells and keeps what the outcome needs.
class ObserverBridge final : public StepObserver {
  public:
    ObserverBridge(RoundObserver& observer, RoundOutcome& outcome)
        : observer_(observer), outcome_(outcome) {}

    void round_started(const Program& program) override {
        program_ = &program;
        const int count = program.settings.warrior_count;
        std::vector<int32_t> positions(static_cast<size_t>(count));
        for (int w = 0; w < count; ++w) positions[w] = program.warriors[w].position;
        outcome_.died_at.assign(static_cast<size_t>(count), -1);
        observer_.round_started(positions);
        // The stepping loop works on battle.core, which the round's loading
        // has just filled.
        const int32_t size = program.settings.core_size;
        std::vector<zelkor::Instruction> core(static_cast<size_t>(size));
        for (int32_t a = 0; a < size; ++a) core[a] = instruction(program.battle.core[a]);
        observer_.core_loaded(core);
    }
    void executing(int warrior, int32_t pc) override {
        changed_count_ = 0;
        observer_.executing(warrior, pc, outcome_.steps++);
        observer_.accessed(warrior, zelkor::Access::Execute, pc);
    }
    void accessed(int warrior, StepObserver::Access access, int32_t address) override {
        if (access != StepObserver::Access::Read && changed_count_ < MAX_CHANGED)
            changed_[changed_count_++] = address;
        observer_.accessed(warrior, public_access(access), address);
    }
    void executed(int warrior, int32_t processes) override {
        for (int i = 0; i < changed_count_; ++i)
            observer_.changed(warrior, changed_[i],
                              instruction(program_->battle.core[changed_[i]]));
        changed_count_ = 0;
        observer_.executed(warrior, processes);
    }
    void died(int warrior) override {
        outcome_.died_at[warrior] = outcome_.steps - 1;
        observer_.died(warrior, outcome_.steps - 1);
    }

  private:
    static zelkor::Instruction instruction(const CoreCell& cell) {
        zelkor::Instruction out;
        out.opcode = static_cast<uint8_t>(opcode_of(cell.instruction));
        out.modifier = static_cast<uint8_t>(modifier_of(cell.instruction));
        out.a_mode = MODE_CHARACTERS[mode_index(cell.a_mode) & 7];
        out.b_mode = MODE_CHARACTERS[mode_index(cell.b_mode) & 7];
        out.a_value = cell.a_value;
        out.b_value = cell.b_value;
        return out;
    }
    static zelkor::Access public_access(StepObserver::Access access) {
        switch (access) {
            case StepObserver::Access::Read: return zelkor::Access::Read;
            case StepObserver::Access::Write: return zelkor::Access::Write;
            case StepObserver::Access::Increment: return zelkor::Access::Increment;
            case StepObserver::Access::Decrement: return zelkor::Access::Decrement;
        }
        return zelkor::Access::Read;
    }

    // An instruction changes at most a few cells: two intermediate cells
    // raised or lowered and the one it writes.
    static constexpr int MAX_CHANGED = 8;

    RoundObserver& observer_;
    RoundOutcome& outcome_;
    const Program* program_ = nullptr;
    int32_t changed_[MAX_CHANGED] = {};
    int changed_count_ = 0;
};

// An engine record with a console that swallows everything, as a battle
// context has.
struct Engine {
    std::unique_ptr<Program> program = std::make_unique<Program>();
    FILE* console = detail::open_null_stream();

    Engine() {
        program->io.in = nullptr;
        program->io.out = console;
        program->io.err = console;
    }
    ~Engine() { std::fclose(console); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

}  // namespace

RoundOutcome watch_round(std::span<const Warrior> warriors, const Settings& settings, int32_t round,
                         RoundObserver& observer, std::optional<Seed> seed) {
    const int count = static_cast<int>(warriors.size());
    if (count < 1 || count > MAX_WARRIORS)
        throw Error(Error::Kind::Battle, "A battle takes 1 to " + std::to_string(MAX_WARRIORS) +
                                             " warriors, not " + std::to_string(count));
    const Settings checked = detail::checked_settings(settings, count, nullptr);
    if (round < 1 || round > checked.rounds)
        throw Error(Error::Kind::Battle, "Round " + std::to_string(round) +
                                             " is not one of the battle's " +
                                             std::to_string(checked.rounds) + " rounds");
    detail::check_warriors(warriors, checked);
    if (!seed && !checked.fixed_series && checked.fixed_position == 0) seed = clock_seed();

    Engine engine;
    Program& program = *engine.program;
    detail::load_battle(program, warriors, checked, seed);
    RoundOutcome outcome;
    outcome.round = round;
    try {
        set_up_battle(program);
        begin_battle(program);
        while (program.battle.round < round) play_round(program);
        ObserverBridge bridge(observer, outcome);
        play_round_observed(program, bridge);
        outcome.alive.resize(static_cast<size_t>(program.settings.warrior_count));
        for (int w = 0; w < program.settings.warrior_count; ++w)
            outcome.alive[w] = program.warriors[w].queue.count > 0;
        end_battle(program);
    } catch (const ProgramExit&) {
        throw std::bad_alloc();
    }
    return outcome;
}

}  // namespace zelkor
