// Warrior placement with the program's own random generator.
#pragma once

#include <cstdint>

#include "core/program.h"

// Park-Miller minimal standard step (Schrage's form).
int32_t next_random(int32_t x);

// Checksum of every warrior's code, the seed of a fixed series.
int32_t code_checksum(const Program& program);

// Called once at battle start.
void seed_placement(Program& program);

// Called at the start of every round with two or more warriors: sets the
// positions of warriors 1 .. W-1 and, in permutation mode, battle.first.
void place_warriors(Program& program);
