// The main sequence: options, assembly and listings, battle, results, and the
// single way out of the program with its exit status or queried value.
#pragma once

#include <string>
#include <vector>

#include "core/program.h"

// Runs the whole program on the given arguments (the program's own name
// excluded) and returns the process exit value. Never throws.
int run_program(Program& program, const std::vector<std::string>& args);

// Assembles and lists every warrior, sets up and runs the battle, prints the
// results.
void run_warriors(Program& program);

// Ends the program with `status`, or with the queried value when "-Q" was
// given. Throws ProgramExit; run_program catches it.
[[noreturn]] void finish(Program& program, int status);

int query_result(Program& program);
int query_placing(Program& program, int q);
