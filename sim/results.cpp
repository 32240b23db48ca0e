// Placeholder until the simulator lands.
#include "sim/results.h"

int32_t warrior_score(Program&, int) { return 0; }
int32_t warrior_losses(const Program&, int) { return 0; }
void print_results(Program&, FILE*) {}
void print_koth_results(Program&) {}
