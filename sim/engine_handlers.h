// The fast loop's handlers: `handler<Cell, K>`, for every dispatch key K and
// both cell types, executes one instruction and then the next turn of the
// circle, dispatched from its end by a tail call. Included only by
// handlers_*.cpp, which instantiate the handlers a few families each so that
// they compile in parallel.
#pragma once

#include "sim/engine_impl.h"

// With HANDLERS_USE_ALL_REGISTERS (CMakeLists.txt) this file's functions do
// not keep the callee-saved registers, so it must define nothing that other
// files call: every helper is inlined, which takes an optimised build.
#if defined(HANDLERS_USE_ALL_REGISTERS) && !defined(__OPTIMIZE__)
#error "the handlers' register rules need an optimised build (or ZELKOR_HANDLER_REGISTERS=OFF)"
#endif

namespace sim_engine {

// The handler of key K for the process of q at pc, whose cell's numbers as
// fetched are ir_a and ir_b; `next_handler` is the handler of the cell the
// next queue in the circle will execute, found one turn ahead so that the
// jump there does not wait for the loads that find it. After the
// instruction comes that next turn, until the chunk of cycles the loop
// handed out (e.chunk_left) is used up or a warrior's last process dies.
// The chunk also bounds the depth should a build not turn the calls into
// jumps.
template <class Cell, int K>
HANDLER_ALIGNMENT [[gnu::flatten]] Exit handler(Engine<Cell>& e, Number pc, QueueState& q,
                                                Number ir_a, Number ir_b, uintptr_t next_handler) {
    QueueState& next = *q.next;
    // The next turn's address, read before this instruction stores anything
    // (which would hold the load up): an instruction appends only to its own
    // queue, and a warrior alone in the circle runs one cycle a chunk.
    int32_t* const next_read = next.read;
    const Number next_pc = static_cast<Number>(*next_read);
    Operands o;
    evaluate_operands<(K >> 3) & 7, K & 7>(e, pc, ir_a, ir_b, o);
    if (perform<K / 64>(e, q, pc, o) && q.count == 0) {
        e.stop_queue = &q;
        e.stop_pc = pc;
        return Exit::LastProcessDied;
    }
    if (--e.chunk_left == 0) {
        e.stop_queue = &q;
        e.stop_pc = pc;
        return Exit::ChunkDone;
    }
    next.read = next_read + 1 == e.queue_end ? e.queue_begin : next_read + 1;
    const Cell& cell = e.core[next_pc];
    // Only MOV.I changes a cell's handler: when it wrote the next turn's
    // cell, the handler found a turn ago is out of date.
    if constexpr (changes_handlers(K / 64))
        if (o.b_pointer == next_pc) [[unlikely]]
            next_handler = handler_address(cell);
    // The turn after the next one: its queue's first address is settled
    // (this instruction has appended its continuation), and only the next
    // turn's MOV.I can still change its cell's handler, which it checks.
    const QueueState& after = *next.next;
    const uintptr_t after_handler = handler_address(e.core[*after.read]);
    return reinterpret_cast<Handler<Cell>>(next_handler)(
        e, next_pc, next, static_cast<Number>(cell.a_value), static_cast<Number>(cell.b_value),
        after_handler);
}

}  // namespace sim_engine

// Explicit instantiation of the 64 handlers of family F for cells of type
// CELL (the CompactCell handlers in files of their own, so that they lie
// close together).
// clang-format off
#define SIM_HANDLER(CELL, K)                                                          \
    template sim_engine::Exit sim_engine::handler<CELL, (K)>(                         \
        sim_engine::Engine<CELL>&, sim_engine::Number, sim_engine::QueueState&,      \
        sim_engine::Number, sim_engine::Number, uintptr_t);
#define SIM_HANDLERS_8(CELL, K)                                                       \
    SIM_HANDLER(CELL, (K) + 0) SIM_HANDLER(CELL, (K) + 1) SIM_HANDLER(CELL, (K) + 2)  \
    SIM_HANDLER(CELL, (K) + 3) SIM_HANDLER(CELL, (K) + 4) SIM_HANDLER(CELL, (K) + 5)  \
    SIM_HANDLER(CELL, (K) + 6) SIM_HANDLER(CELL, (K) + 7)
#define SIM_FAMILY_HANDLERS(CELL, F)                                                  \
    SIM_HANDLERS_8(CELL, (F) * 64 + 0)  SIM_HANDLERS_8(CELL, (F) * 64 + 8)            \
    SIM_HANDLERS_8(CELL, (F) * 64 + 16) SIM_HANDLERS_8(CELL, (F) * 64 + 24)           \
    SIM_HANDLERS_8(CELL, (F) * 64 + 32) SIM_HANDLERS_8(CELL, (F) * 64 + 40)           \
    SIM_HANDLERS_8(CELL, (F) * 64 + 48) SIM_HANDLERS_8(CELL, (F) * 64 + 56)
// clang-format on
