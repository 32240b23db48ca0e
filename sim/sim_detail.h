// Small pieces shared by the simulator's files: arithmetic modulo the core
// size, the behaviour of a mode byte, the circular queue buffer, P-space cell
// access and the debugger's hook before an instruction.
#pragma once

#include <cstdint>

#include "core/program.h"

namespace sim_detail {

// x + y folded into 0 .. size - 1; both lie in that range already.
inline int32_t add_mod(int32_t x, int32_t y, int32_t size) {
    const int32_t sum = x + y;
    return sum >= size ? sum - size : sum;
}
inline int32_t sub_mod(int32_t x, int32_t y, int32_t size) {
    const int32_t difference = x - y;
    return difference < 0 ? difference + size : difference;
}
// The exact product (up to 2^60) reduced modulo the core size.
inline int32_t mul_mod(int32_t x, int32_t y, int32_t size) {
    return static_cast<int32_t>(int64_t{x} * y % size);
}
inline int32_t decrement(int32_t d, int32_t size) {
    return d == 0 ? size - 1 : d - 1;
}
inline int32_t increment(int32_t d, int32_t size) {
    return d + 1 == size ? 0 : d + 1;
}
// The address after pc, also in a core of a single cell.
inline int32_t next_address(int32_t pc, int32_t size) {
    return pc + 1 >= size ? 0 : pc + 1;
}

// Any value folded into 0 .. size - 1.
inline int32_t fold(int64_t value, int32_t size) {
    const int64_t r = value % size;
    return static_cast<int32_t>(r < 0 ? r + size : r);
}

// What a mode byte does. Bit 7 selects the A-number as pointer field of the
// indirect modes; the low bits give the behaviour. The assembler and the
// debugger only store the eight defined codes; any other byte behaves as
// direct so that no operand can reach outside the core.
enum class ModeKind : uint8_t { Immediate, Direct, Indirect, PreDecrement, PostIncrement };
inline ModeKind mode_kind(uint8_t mode) {
    switch (mode & 0x7f) {
        case 0: return ModeKind::Immediate;
        case 2: return ModeKind::Indirect;
        case 3: return ModeKind::PreDecrement;
        case 4: return ModeKind::PostIncrement;
        default: return ModeKind::Direct;
    }
}
inline bool uses_a_field(uint8_t mode) {
    return (mode & MODE_A_FIELD) != 0;
}

// The battle's shared circular queue buffer, seen through one warrior's
// read and write positions.
struct QueueRing {
    int32_t* buffer;
    int64_t size;

    int32_t take(ProcessQueue& queue) const {
        const int32_t address = buffer[queue.read];
        if (++queue.read >= size) queue.read = 0;
        return address;
    }
    void append(ProcessQueue& queue, int32_t address) const {
        buffer[queue.write] = address;
        if (++queue.write >= size) queue.write = 0;
    }
};

// The warrior's shared P-space array, or null when it has none (only when a
// caller skipped battle set-up).
inline int32_t* pspace_cells(Program& program, const Warrior& warrior) {
    const int32_t index = warrior.pspace_index;
    if (index < 0 || index >= MAX_WARRIORS) return nullptr;
    auto& array = program.pspace.arrays[index];
    if (array.size() < static_cast<size_t>(program.settings.pspace_size)) return nullptr;
    return array.data();
}

inline int32_t pspace_cell_index(int32_t v, int32_t pspace_size) {
    return pspace_size > 1 ? fold(v, pspace_size) : 0;
}

// The value of P-space cell v % pspace_size. It lands in a core number, so it
// is kept in 0 .. core_size - 1 (a last_result equal to a tiny core's size
// would otherwise leave the core).
inline int32_t pspace_load(const Warrior& warrior, const int32_t* cells, int32_t v,
                           int32_t pspace_size, int32_t core_size) {
    const int32_t index = pspace_cell_index(v, pspace_size);
    const int32_t value = index == 0 ? warrior.last_result : cells ? cells[index] : 0;
    return static_cast<uint32_t>(value) < static_cast<uint32_t>(core_size) ? value
                                                                           : fold(value, core_size);
}

inline void pspace_store(Warrior& warrior, int32_t* cells, int32_t v, int32_t value,
                         int32_t pspace_size) {
    const int32_t index = pspace_cell_index(v, pspace_size);
    if (index == 0)
        warrior.last_result = value;
    else if (cells)
        cells[index] = value;
}

#ifndef SERVER_BUILD
// The hook before an instruction: when stepping, or at a traced cell while
// the debugger is on at all.
inline bool wants_debugger_before(const Program& program, const CoreCell& ir) {
    const DebugState state = program.run.debug_state;
    return state == DEBUG_STEP || (state != DEBUG_OFF && (ir.trace & 1) != 0);
}

// Enters the debugger with an empty message and keeps the pc it leaves
// inside the core (a view other than the core's may reduce an address into
// a larger range).
inline void enter_debugger_before(Program& program) {
    if (!program.enter_debugger) return;
    program.run.debug_state = program.enter_debugger(program, "");
    const int32_t size = program.settings.core_size;
    BattleState& battle = program.battle;
    if (battle.pc < 0 || battle.pc >= size) battle.pc = fold(battle.pc, size);
}
#endif

}  // namespace sim_detail
