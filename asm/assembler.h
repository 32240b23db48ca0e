// The assembler's two entry points.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/program.h"

// Assembles one warrior source (empty name: standard input) into
// program.warriors[index]. Returns 0 without errors, 3 otherwise, and leaves
// program.run.status at that value.
int assemble_file(Program& program, const std::string& file_name, int index);

// The same for a source already open as `input` (read as a file named
// `file_name`: outside any REDCODE section at its start); the caller closes it.
int assemble_stream(Program& program, FILE* input, const std::string& file_name, int index);

// Assembles one typed line into the core from `address` on, wrapping at the
// end of the core. Returns the number of cells written, or -1 after errors.
int assemble_line(Program& program, const std::string& text, int32_t address);
