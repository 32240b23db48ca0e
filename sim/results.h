// Scores from the score formula and the result listings.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "core/program.h"

// Expects register "W" to hold the number of warriors.
int32_t warrior_score(Program& program, int w);
int32_t warrior_losses(const Program& program, int w);

// The warriors in listing order with their scores: table order, or, with
// sorting on, by descending score (adjacent swaps until a pass changes
// nothing, so equal scores keep table order). Expects register "W" set.
struct ScoreListing {
    std::array<int, MAX_WARRIORS> order{};      // table indices, listing order
    std::array<int32_t, MAX_WARRIORS> score{};  // by table index
};
ScoreListing score_listing(Program& program);

// Plain (optionally sorted) form; saves and restores registers W and S.
void print_results(Program& program, FILE* stream);

// KotH form, to program.io.out.
void print_koth_results(Program& program);
