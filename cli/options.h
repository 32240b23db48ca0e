// The command line: option table, arguments and options files, checks and
// derived defaults, usage banner.
#pragma once

#include <string>
#include <vector>

#include "core/program.h"

// Fills program.settings and the warriors' file names. Returns 0 when the run
// may go on, 2 otherwise; every complaint has been printed to program.io.err.
int parse_command_line(Program& program, const std::vector<std::string>& args);

// Option words without warrior files, for settings built outside a command
// line: the same table, ranges and options files, but a word that is not an
// option is refused, "-@ -" (standard input) is refused like a file that
// cannot be opened, nothing is printed, and the complaint about an options
// file that cannot be opened or read names the file and the reason (the
// program's own words do not).
struct OptionWords {
    RunSettings settings;    // the program's defaults, changed by the words
    std::string given;       // the option letters the words named
    std::string complaints;  // the complaint texts, without the usage banner
};
// Returns 0, or 2 with the complaints. Runs no checks: settings.rounds is -1
// when no word gave them, and the distance and P-space size stay 0 unless
// given.
int parse_option_words(const std::vector<std::string>& words, OptionWords& parsed);

// Every range of the option table and then every check of the command line,
// in the program's order, on settings for settings.warrior_count warriors
// (the rounds counting as given; zero distance, P-space size and position
// meaning "not given"). Derives the distance and P-space size; leaves
// registers W and S as the formula check does. Returns 0, or 2 with the
// complaint texts appended to `complaints`. Without `with_count`, the checks
// that depend on the number of warriors are left out.
int check_run_settings(RunSettings& settings, Registers& registers, std::string& complaints,
                       bool with_count = true);
