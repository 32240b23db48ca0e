// The battle-wide state: the core, the shared process-queue buffer and the
// round bookkeeping. The debugger reads and changes it while the battle is
// stopped at a hook point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/model.h"

// A core cell as the execution engine keeps it: the twelve bytes of a
// CoreCell and the engine's dispatch key for its instruction and modes.
struct FastCell {
    int32_t a_value;
    int32_t b_value;
    uint32_t word;  // instruction, a_mode, b_mode, trace
    uint32_t key;
};

// A core cell in eight bytes, for cores of up to 65536 cells whose cells all
// use the eight mode codes and trace values 0 and 1: both numbers, the index
// of its handler, and a tag holding the instruction, both modes (as indices
// 0..7) and the trace flag, from which the CoreCell is rebuilt exactly.
struct CompactCell {
    uint16_t a_value;
    uint16_t b_value;
    uint16_t handler;
    uint16_t tag;  // instruction | a-mode index << 8 | b-mode index << 11 | trace << 14
};

// Which copy of the core the fast loop runs on.
enum class FastLayout : uint8_t {
    Wide,     // fast_core: FastCells
    Compact,  // compact_core: CompactCells
};

enum class FastCoreState : uint8_t {
    Stale,   // fast_core does not reflect core
    InStep,  // both hold the same cells
    Ahead,   // fast_core holds the state; core lags behind
};

struct BattleState {
    std::unique_ptr<CoreCell[]> core;         // core_size cells
    std::unique_ptr<int32_t[]> queue_buffer;  // queue_size entries, circular
    int64_t queue_size = 0;                   // max_processes * warrior_count + 1
    int32_t current = 0;                      // table index of the warrior whose turn it is
    int32_t first = 0;                        // warrior that moves first in this round
    int32_t previous = 0;                     // warrior that moved before current in the circle
    int32_t pc = 0;                           // address of the instruction being executed
    int32_t round = 0;                        // round being played, from 1
    int32_t alive = 0;                        // warriors with at least one process
    int64_t budget = 0;                       // cycles left in this round, over all warriors
    int64_t cycles_run = 0;  // cycles the whole battle used (what the library reports)
    // Of cycles_run, those not executed because the fast loop proved that a
    // round could only end in a tie with every warrior alive (benchmarks).
    int64_t cycles_skipped = 0;

    // The execution engine's own copy of the core while its fast loop runs,
    // in FastCells or CompactCells (sim/execute.cpp), and how it stands to
    // `core`. Each copy lies in a block that also holds the engine's state
    // in front of the cells. Outside a battle that runs without the
    // debugger, `core` is the state; during one, sync_core() (sim/battle.h)
    // brings `core` up to date.
    std::unique_ptr<std::byte[]> fast_storage;
    FastCell* fast_core = nullptr;
    int32_t fast_core_size = 0;
    std::unique_ptr<std::byte[]> compact_storage;
    CompactCell* compact_core = nullptr;
    int32_t compact_core_size = 0;
    FastLayout fast_layout = FastLayout::Wide;
    FastCoreState fast_core_state = FastCoreState::Stale;

    // The fast loop's proof of a certain tie in the current round (see
    // execute.cpp): whether a cell of the core may hold STP (false only when
    // none was loaded, since instructions are only copied), and where the
    // last scans of the copy found a cell that can kill and one with STP.
    bool store_possible = true;
    int32_t killer_found_at = 0;
    int32_t store_found_at = 0;

    // Placement state.
    int32_t seed = 0;
    std::unique_ptr<int32_t[]> pool;  // permutation pool
    int64_t pool_count = 0;

    // For a caller that plays many battles on one record (the library): the
    // buffers can outlive a battle, the clock second that seeds placement can
    // be given, and the bytes of the battle's buffers can be limited.
    bool keep_buffers = false;  // end_battle keeps core, queues, pool and the fast copy
    int64_t core_capacity = 0;  // elements held by core, queue_buffer and pool
    int64_t queue_capacity = 0;
    int64_t pool_capacity = 0;
    bool clock_given = false;  // seed from `clock` instead of the calendar time
    int32_t clock = 0;
    uint64_t allocation_limit = 0;  // bytes; 0: no limit
    uint64_t allocation_total = 0;  // bytes the current battle's buffers take
};
