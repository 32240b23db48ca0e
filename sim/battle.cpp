// Battle set-up and the round loop: P-space groups by PIN, the core and the
// shared circular process-queue buffer, round preparation (placement,
// clearing, loading into per-warrior queue windows), the cycle budget and its
// cut on a warrior's death, the outcome counters and last_result, the first
// mover's rotation, and the debugger's hooks after a death and at a round's
// end in the full build. The cycles themselves run in the execution engine
// (execute.cpp), which returns here only for a warrior's last death, the end
// of the budget, or the debugger switching itself off.
#include "sim/battle.h"

#include <cstdio>
#include <new>
#include <string>

#include "sim/engine.h"
#include "sim/placement.h"
#include "sim/sim_detail.h"

namespace {

using sim_detail::fold;

[[noreturn]] void out_of_memory(Program& program) {
    std::fputs("Out of memory\n", program.io.err);
    std::fflush(program.io.err);
    end_run(-2);
}

// Counts `count` elements of `size` bytes against the battle's allocation
// limit; false when they do not fit.
bool charge(BattleState& battle, int64_t count, size_t size) {
    if (count < 1) count = 1;
    if (static_cast<uint64_t>(count) > SIZE_MAX / size) return false;
    battle.allocation_total += static_cast<uint64_t>(count) * size;
    return battle.allocation_limit == 0 || battle.allocation_total <= battle.allocation_limit;
}

// An array of `count` elements, value-initialised, or null when the memory
// cannot be had.
template <class T>
std::unique_ptr<T[]> try_allocate(int64_t count) {
    if (count < 1) count = 1;
    if (static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T)) return nullptr;
    try {
        return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Gives `buffer` room for `count` elements: the one it holds when the
// battle keeps its buffers and it is large enough (every element is written
// before it is read), else a new one. False when the memory cannot be had
// (the buffer is then released).
template <class T>
bool provide(BattleState& battle, std::unique_ptr<T[]>& buffer, int64_t& capacity, int64_t count) {
    if (count < 1) count = 1;
    if (!charge(battle, count, sizeof(T))) {
        buffer.reset();
        capacity = 0;
        return false;
    }
    if (battle.keep_buffers && buffer && capacity >= count) return true;
    buffer.reset();
    buffer = try_allocate<T>(count);
    capacity = buffer ? count : 0;
    return buffer != nullptr;
}

// The settings that option checks derive when the user gave none; a caller
// that skipped the checks (a test) gets the same defaults.
void derive_missing_settings(RunSettings& settings) {
    if (settings.min_distance < 1) settings.min_distance = settings.max_length;
    if (settings.pspace_size < 1) {
        int divisor = 16;
        while (settings.core_size % divisor != 0) --divisor;
        settings.pspace_size = settings.core_size / divisor;
    }
}

bool pspace_assigned(const Program& program) {
    for (int w = 0; w < program.settings.warrior_count; ++w)
        if (program.warriors[w].pspace_index < 0) return false;
    return true;
}

#ifndef SERVER_BUILD
void enter_debugger(Program& program, const std::string& message) {
    if (program.enter_debugger)
        program.run.debug_state = program.enter_debugger(program, message.c_str());
}
#endif

}  // namespace

void set_up_battle(Program& program) {
    const int count = program.settings.warrior_count;
    auto& warriors = program.warriors;
    int32_t next_index = program.pspace.count;
    for (int w = 0; w < count; ++w) {
        if (warriors[w].pspace_index == -1) {
            warriors[w].pspace_index = next_index++;
        } else if (warriors[w].pspace_index == -2) {
            const int32_t pin = warriors[w].pin;
            warriors[w].pspace_index = next_index;
            for (int v = w + 1; v < count; ++v)
                if (warriors[v].pspace_index == -2 && warriors[v].pin == pin)
                    warriors[v].pspace_index = next_index;
            ++next_index;
        }
    }
    program.pspace.count = next_index;
    program.battle.allocation_total = 0;

    derive_missing_settings(program.settings);
    const int32_t size = program.settings.pspace_size;
    for (int w = 0; w < count; ++w) {
        warriors[w].last_result = program.settings.core_size - 1;
        const int32_t index = warriors[w].pspace_index;
        if (index < 0 || index >= MAX_WARRIORS) continue;
        auto& array = program.pspace.arrays[index];
        if (array.size() >= static_cast<size_t>(size)) continue;
        if (!charge(program.battle, size, sizeof(int32_t))) out_of_memory(program);
        try {
            array.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            out_of_memory(program);
        }
    }
}

void begin_battle(Program& program) {
    RunSettings& settings = program.settings;
    BattleState& battle = program.battle;
    derive_missing_settings(settings);
    if (!pspace_assigned(program)) set_up_battle(program);
    const int64_t count = settings.warrior_count;

    battle.pool_count = 0;
    if (settings.permutate) {
        int64_t positions = int64_t{settings.core_size} - 2 * int64_t{settings.min_distance} + 1;
        if (positions < 1) positions = 1;
        if (!provide(battle, battle.pool, battle.pool_capacity, count * positions))
            out_of_memory(program);
    } else if (!battle.keep_buffers) {
        battle.pool.reset();
    }
    if (!provide(battle, battle.core, battle.core_capacity, settings.core_size)) {
        battle.pool.reset();
        out_of_memory(program);
    }
    // Queue positions are 32-bit fields, so a buffer beyond their range can
    // no more be used than one the system refuses.
    const int64_t queue_size = int64_t{settings.max_processes} * count + 1;
    if (queue_size > INT32_MAX ||
        !provide(battle, battle.queue_buffer, battle.queue_capacity, queue_size)) {
        battle.queue_buffer.reset();
        battle.core.reset();
        battle.pool.reset();
        out_of_memory(program);
    }
    battle.queue_size = queue_size;

    if (settings.debug)
        program.run.debug_state = DEBUG_STEP;
    else if (program.run.debug_state == DEBUG_OFF)
        program.run.moveable = true;

    seed_placement(program);
    battle.round = 1;
    battle.first = 0;
    battle.cycles_run = 0;
    battle.cycles_skipped = 0;
}

void end_battle(Program& program) {
    BattleState& battle = program.battle;
    battle.fast_core_state = FastCoreState::Stale;
    if (battle.keep_buffers) return;
    battle.pool.reset();
    battle.pool_count = 0;
    battle.core.reset();
    battle.queue_buffer.reset();
    battle.fast_storage.reset();
    battle.fast_core = nullptr;
    battle.fast_core_size = 0;
    battle.compact_storage.reset();
    battle.compact_core = nullptr;
    battle.compact_core_size = 0;
    battle.fast_core_state = FastCoreState::Stale;
}

void prepare_round(Program& program) {
    const RunSettings& settings = program.settings;
    BattleState& battle = program.battle;
    auto& warriors = program.warriors;
    const int count = settings.warrior_count;
    const int32_t size = settings.core_size;

    battle.alive = count;
    battle.budget = int64_t{settings.max_cycles} * count;
    battle.cycles_run += battle.budget;
    if (count >= 2) place_warriors(program);
    warriors[0].position = 0;

    for (int w = 0; w < count; ++w) warriors[w].next = w + 1 < count ? w + 1 : 0;
    battle.current = battle.first;
    battle.previous = battle.first > 0 ? battle.first - 1 : count - 1;

    CoreCell* core = battle.core.get();
    const int32_t loaded_below = warriors[0].length < size ? warriors[0].length : size;
    for (int32_t address = loaded_below > 0 ? loaded_below : 0; address < size; ++address)
        core[address] = program.run.fill_cell;

    int32_t* queue = battle.queue_buffer.get();
    for (int k = 0; k < count; ++k) {
        Warrior& warrior = warriors[(battle.first + k) % count];
        const int64_t window = battle.queue_size - 1 - int64_t{k + 1} * settings.max_processes;
        warrior.queue.read = static_cast<int32_t>(window);
        warrior.queue.write = static_cast<int32_t>(window + 1);
        warrior.queue.count = 1;
        queue[window] = fold(int64_t{warrior.position} + warrior.start, size);

        int64_t length = warrior.length;
        if (length > static_cast<int64_t>(warrior.code.size())) length = warrior.code.size();
        int32_t address = fold(warrior.position, size);
        for (int64_t i = 0; i < length; ++i) {
            CoreCell cell = warrior.code[i];
            // Code always holds folded numbers; refolding keeps the core's
            // invariant even for code built by hand.
            if (static_cast<uint32_t>(cell.a_value) >= static_cast<uint32_t>(size))
                cell.a_value = fold(cell.a_value, size);
            if (static_cast<uint32_t>(cell.b_value) >= static_cast<uint32_t>(size))
                cell.b_value = fold(cell.b_value, size);
            core[address] = cell;
            address = sim_detail::next_address(address, size);
        }
    }
    load_fast_core(program, loaded_below);
}

bool warrior_died(Program& program, int w) {
    BattleState& battle = program.battle;
    auto& warriors = program.warriors;
    Warrior& dead = warriors[w];
    ++dead.results[battle.alive + program.settings.warrior_count - 2];
    // The dead warrior's share of what is left goes with it; cycles_run keeps
    // only the cycles actually executed.
    const int64_t share = (battle.budget - 1) / battle.alive;
    battle.budget = (battle.budget - 1) - share;
    battle.cycles_run -= share;
    --battle.alive;
    if (battle.alive <= 1) return true;

#ifndef SERVER_BUILD
    if (program.run.debug_state == DEBUG_GO) {
        const int64_t before = battle.budget;
        enter_debugger(program,
                       "Warrior " + std::to_string(w) + ": " + dead.name + " terminated\n");
        battle.cycles_run += battle.budget - before;
    }
#endif

    warriors[battle.previous].next = dead.next;
    battle.current = dead.next;
    --battle.budget;
    --battle.cycles_run;
    return battle.budget <= 0;
}

void end_round(Program& program, int ended_by) {
    BattleState& battle = program.battle;
    auto& warriors = program.warriors;
    const int count = program.settings.warrior_count;
    battle.cycles_run -= battle.budget;
    for (int w = 0; w < count; ++w) {
        if (warriors[w].queue.count > 0) {
            ++warriors[w].results[battle.alive - 1];
            warriors[w].last_result = battle.alive;
        } else {
            warriors[w].last_result = 0;
        }
    }
    battle.first = battle.first + 1 < count ? battle.first + 1 : 0;

#ifndef SERVER_BUILD
    if (program.run.debug_state == DEBUG_GO) {
        const std::string round = std::to_string(battle.round);
        if (battle.alive == 1 && count > 1 && ended_by >= 0)
            enter_debugger(program, "Warrior " + std::to_string(ended_by) + ": " +
                                        warriors[ended_by].name + " terminated - End of round " +
                                        round + "\n");
        else
            enter_debugger(program, "End of round " + round + "\n");
    }
#else
    (void)ended_by;
#endif
    ++battle.round;
}

void play_round(Program& program) {
    prepare_round(program);
    for (;;) {
        switch (run_cycles(program)) {
            case EngineStop::BudgetSpent: end_round(program, -1); return;
            case EngineStop::LastProcessDied: {
                const int w = program.battle.current;
                if (warrior_died(program, w)) {
                    end_round(program, w);
                    return;
                }
                break;
            }
            case EngineStop::DebugStateOff: break;
        }
    }
}

void run_battle(Program& program) {
    if (program.settings.warrior_count < 1) return;
    begin_battle(program);
    while (program.battle.round <= program.settings.rounds) play_round(program);
    end_battle(program);
}
