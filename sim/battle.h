// Battle set-up (P-space by PIN) and the round loop.
#pragma once

#include "core/program.h"

// Assigns P-space indices and creates the P-space arrays. Ends the program
// with "Out of memory" when an array cannot be created.
void set_up_battle(Program& program);

// Plays all rounds; leaves the outcome counters in every warrior's results.
void run_battle(Program& program);

// The pieces of run_battle, for callers that look at the battle between
// rounds (tests, benchmarks):
//   begin_battle   creates the pool, the core and the queue buffer (or ends the
//                  program with "Out of memory"), sets the debugging state and
//                  seeds placement; round 1 is next.
//   play_round     plays round battle.round and advances to the next round.
//   end_battle     releases what begin_battle created.
void begin_battle(Program& program);
void play_round(Program& program);
void end_battle(Program& program);

// Brings battle.core up to date after rounds played by the fast execution
// engine, which keeps its own copy of the core while the debugger is off.
void sync_core(Program& program);

// Steps of one round shared by every way of executing it: prepare_round
// places, clears and loads (budget, alive, circle, queues); end_round counts
// the outcome, writes last_result, rotates the first mover, runs the
// debugger's end-of-round hook and advances battle.round. `ended_by` is the
// warrior whose death ended the round, or -1.
void prepare_round(Program& program);
void end_round(Program& program, int ended_by);

// The bookkeeping when warrior w's last process has died: counts the death,
// cuts the budget and lowers `alive`. Returns true when the round is over;
// otherwise it has run the debugger's death hook, unlinked the warrior and
// made its successor current, and the round goes on while the budget lasts.
bool warrior_died(Program& program, int w);
