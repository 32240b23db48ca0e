// Battle set-up (P-space by PIN) and the round loop.
#pragma once

#include "core/program.h"

// Assigns P-space indices and creates the P-space arrays. Ends the program
// with "Out of memory" when an array cannot be created.
void set_up_battle(Program& program);

// Plays all rounds; leaves the outcome counters in every warrior's results.
void run_battle(Program& program);
