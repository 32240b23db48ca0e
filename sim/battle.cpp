// Placeholder until the simulator lands.
#include "sim/battle.h"

void set_up_battle(Program&) {}
void run_battle(Program&) {}
