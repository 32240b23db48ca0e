// Handlers of families 0 .. 9 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(0)
SIM_FAMILY_HANDLERS(1)
SIM_FAMILY_HANDLERS(2)
SIM_FAMILY_HANDLERS(3)
SIM_FAMILY_HANDLERS(4)
SIM_FAMILY_HANDLERS(5)
SIM_FAMILY_HANDLERS(6)
SIM_FAMILY_HANDLERS(7)
SIM_FAMILY_HANDLERS(8)
SIM_FAMILY_HANDLERS(9)
// clang-format on
