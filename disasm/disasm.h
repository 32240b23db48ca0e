// Cells back to Redcode text: one fixed-column line per cell, and the warrior
// listing printed after assembly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"

// The cell's text; with blank_fill set, a cell equal to the fill cell in all
// six fields gives the empty text.
std::string format_cell(const Program& program, const CoreCell& cell, bool blank_fill);

// "%05d   %s\n" with the address and the text of the core cell there.
std::string format_core_line(const Program& program, int32_t address);

// The listing of a warrior's code, to program.io.out.
void print_warrior_listing(const Program& program, const std::vector<CoreCell>& code,
                           int32_t length, int32_t start);
