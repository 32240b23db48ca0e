// The fast loop's handlers: `handler<K>`, for every dispatch key K, executes
// one instruction and then the next turn of the circle, dispatched from its
// end by a tail call. Included only by handlers_*.cpp, which instantiate the
// handlers a few families each so that they compile in parallel.
#pragma once

#include "sim/engine_impl.h"

namespace sim_engine {

// The handler of key K for the process of q at pc, whose cell's numbers as
// fetched are ir_a and ir_b. After the instruction comes the next turn of the
// circle, until the chunk of cycles the loop handed out is used up or a
// warrior's last process dies. The chunk also bounds the depth should a
// build not turn the calls into jumps.
template <int K>
Exit handler(FastEngine& e, int32_t pc, QueueState& q, QueueState& next, int32_t chunk,
             uint64_t numbers) {
    // The next turn's cell, on its way into the cache while this one runs.
    __builtin_prefetch(&e.core[*next.read]);
    Operands o;
    evaluate_operands<(K >> 3) & 7, K & 7>(e, pc, a_number_of(numbers), b_number_of(numbers), o);
    if (perform<K / 64>(e, q, pc, o) && q.count == 0) {
        e.stop_queue = &q;
        e.chunk_left = chunk;
        e.stop_pc = pc;
        return Exit::LastProcessDied;
    }
    if (--chunk == 0) {
        e.stop_queue = &q;
        e.stop_pc = pc;
        return Exit::ChunkDone;
    }
    QueueState& after = *next.next;
    const int32_t next_pc = take(e, next);
    const FastCell& cell = e.core[next_pc];
    return handler_at(cell.key)(e, next_pc, next, after, chunk, numbers_of(cell));
}

}  // namespace sim_engine

// Explicit instantiation of the 64 handlers of family F.
// clang-format off
#define SIM_HANDLER(K)                                                                \
    template sim_engine::Exit sim_engine::handler<(K)>(                               \
        sim_engine::FastEngine&, int32_t, sim_engine::QueueState&, sim_engine::QueueState&, \
        int32_t, uint64_t);
#define SIM_HANDLERS_8(K)                                                             \
    SIM_HANDLER((K) + 0) SIM_HANDLER((K) + 1) SIM_HANDLER((K) + 2) SIM_HANDLER((K) + 3) \
    SIM_HANDLER((K) + 4) SIM_HANDLER((K) + 5) SIM_HANDLER((K) + 6) SIM_HANDLER((K) + 7)
#define SIM_FAMILY_HANDLERS(F)                                                        \
    SIM_HANDLERS_8((F) * 64 + 0)  SIM_HANDLERS_8((F) * 64 + 8)                        \
    SIM_HANDLERS_8((F) * 64 + 16) SIM_HANDLERS_8((F) * 64 + 24)                       \
    SIM_HANDLERS_8((F) * 64 + 32) SIM_HANDLERS_8((F) * 64 + 40)                       \
    SIM_HANDLERS_8((F) * 64 + 48) SIM_HANDLERS_8((F) * 64 + 56)
// clang-format on
