// One run of zelkor-tournament: arguments in, exit status out.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tournament {

// Plays the run the arguments describe (the program's name excluded),
// printing the ranking on `out` and everything else on `err`. Returns the
// exit status: 0 done; 1 a result file could not be written; 2 bad options
// or a results file that cannot be continued; 3 some warriors could not be
// read or assembled (the others played); 128 + the signal when interrupted.
int run_tournament(const std::vector<std::string>& args, FILE* out, FILE* err);

}  // namespace tournament
