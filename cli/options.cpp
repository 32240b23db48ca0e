// Placeholder until the command line lands.
#include "cli/options.h"

int parse_command_line(Program&, const std::vector<std::string>&) { return 2; }
