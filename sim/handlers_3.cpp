// Handlers of families 30 .. 39 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(30)
SIM_FAMILY_HANDLERS(31)
SIM_FAMILY_HANDLERS(32)
SIM_FAMILY_HANDLERS(33)
SIM_FAMILY_HANDLERS(34)
SIM_FAMILY_HANDLERS(35)
SIM_FAMILY_HANDLERS(36)
SIM_FAMILY_HANDLERS(37)
SIM_FAMILY_HANDLERS(38)
SIM_FAMILY_HANDLERS(39)
// clang-format on
