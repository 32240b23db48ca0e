// Placeholder until the simulator lands.
#include "sim/execute.h"

bool execute_one(Program&, int) { return true; }
