// The ranking printed on standard output: best first, with rank, score,
// wins, losses and ties in percent, name, author and file; in benchmark mode
// each warrior's worst and best opponent of the set as well.
#pragma once

#include <cstdio>

#include "run_summary.h"

namespace tournament {

void print_ranking(FILE* out, const RunSummary& run);

}  // namespace tournament
