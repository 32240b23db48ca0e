// The battle-wide state: the core, the shared process-queue buffer and the
// round bookkeeping. The debugger reads and changes it while the battle is
// stopped at a hook point.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model.h"

struct BattleState {
    std::unique_ptr<CoreCell[]> core;         // core_size cells
    std::unique_ptr<int32_t[]> queue_buffer;  // queue_size entries, circular
    int64_t queue_size = 0;                   // max_processes * warrior_count + 1
    int32_t current = 0;   // table index of the warrior whose turn it is
    int32_t first = 0;     // warrior that moves first in this round
    int32_t previous = 0;  // warrior that moved before current in the circle
    int32_t pc = 0;        // address of the instruction being executed
    int32_t round = 0;     // round being played, from 1
    int32_t alive = 0;     // warriors with at least one process
    int64_t budget = 0;    // cycles left in this round, over all warriors
    int64_t cycles_run = 0;  // cycles executed in the whole battle (for benchmarks)

    // Placement state.
    int32_t seed = 0;
    std::unique_ptr<int32_t[]> pool;  // permutation pool
    int64_t pool_count = 0;
};
