// The command line: option table, arguments and options files, checks and
// derived defaults, usage banner.
#pragma once

#include <string>
#include <vector>

#include "core/program.h"

// Fills program.settings and the warriors' file names. Returns 0 when the run
// may go on, 2 otherwise; every complaint has been printed to program.io.err.
int parse_command_line(Program& program, const std::vector<std::string>& args);
