// Placeholder until the driver lands.
#include "core/driver.h"

#include "cli/options.h"

// Running a program here only parses its command line and returns that status, while finish ends a
// run by throwing.
int run_program(Program& program, const std::vector<std::string>& args) {
    return parse_command_line(program, args);
}
void run_warriors(Program&) {}
void finish(Program&, int status) { throw ProgramExit{status}; }
int query_result(Program&) { return -1; }
int query_placing(Program&, int) { return -1; }
