// The fast loop for a circle of exactly two warriors on CompactCells, the
// case of nearly every battle on a hill: one function that keeps both
// queues' positions and the cycles left in registers and dispatches through
// labels (threaded code). It works on the shared queue ring itself, so that
// the ring holds exactly what the handlers would have left in it. Internal
// to sim/.
#pragma once

#include <cstdint>

#include "sim/engine_impl.h"

namespace sim_engine {

// Runs `chunk` cycles (at least one) of the circle of two from q on,
// alternating with q->next, on e's CompactCells; stops early when a
// warrior's last process dies. Leaves e.chunk_left, e.stop_queue and
// e.stop_pc as the handlers do, and both queues' positions and counts.
// With `wraps` false the caller promises that no position reaches the end
// of the ring within the chunk (pair_chunk_without_wrap), which saves the
// test on every take and append.
Exit run_pair_chunk(Engine<CompactCell>& e, QueueState* q, int32_t chunk, bool wraps);

// The longest chunk, up to `chunk`, in which no position of q's or
// q->next's queue can reach the end of the ring: a warrior has at most
// (cycles + 1) / 2 turns in it, each taking one entry and appending at most
// two.
int32_t pair_chunk_without_wrap(const Engine<CompactCell>& e, const QueueState* q, int32_t chunk);

}  // namespace sim_engine
