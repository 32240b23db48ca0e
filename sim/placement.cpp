// Placeholder until the simulator lands.
#include "sim/placement.h"

int32_t next_random(int32_t x) { return x; }
int32_t code_checksum(const Program&) { return 0; }
void seed_placement(Program&) {}
void place_warriors(Program&) {}
