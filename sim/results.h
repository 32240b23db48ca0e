// Scores from the score formula and the result listings.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/program.h"

// Expects register "W" to hold the number of warriors.
int32_t warrior_score(Program& program, int w);
int32_t warrior_losses(const Program& program, int w);

// Plain (optionally sorted) form; saves and restores registers W and S.
void print_results(Program& program, FILE* stream);

// KotH form, to program.io.out.
void print_koth_results(Program& program);
