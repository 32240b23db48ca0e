// The reference interpreter: a plain transcription of the instruction
// semantics and the round loop, kept beside the fast production path so
// that tests and the benchmark can compare the two. It shares battle start,
// round preparation and round end with production (sim/battle.h) and owns
// everything that runs per cycle.
#pragma once

#include "core/program.h"

namespace reference {

// Executes the next process of warrior w for one cycle, with the debugger's
// hook before the instruction in the full build. Returns true when that
// process died.
bool execute_one(Program& program, int w);

// Plays round battle.round (after begin_battle) and advances to the next.
void play_round(Program& program);

// begin_battle, every round, end_battle.
void run_battle(Program& program);

}  // namespace reference
