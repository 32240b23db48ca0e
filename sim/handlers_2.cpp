// Handlers of families 20 .. 29 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(20)
SIM_FAMILY_HANDLERS(21)
SIM_FAMILY_HANDLERS(22)
SIM_FAMILY_HANDLERS(23)
SIM_FAMILY_HANDLERS(24)
SIM_FAMILY_HANDLERS(25)
SIM_FAMILY_HANDLERS(26)
SIM_FAMILY_HANDLERS(27)
SIM_FAMILY_HANDLERS(28)
SIM_FAMILY_HANDLERS(29)
// clang-format on
