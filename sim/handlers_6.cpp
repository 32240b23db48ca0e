// Handlers of families 60 .. 68 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(60)
SIM_FAMILY_HANDLERS(61)
SIM_FAMILY_HANDLERS(62)
SIM_FAMILY_HANDLERS(63)
SIM_FAMILY_HANDLERS(64)
SIM_FAMILY_HANDLERS(65)
SIM_FAMILY_HANDLERS(66)
SIM_FAMILY_HANDLERS(67)
SIM_FAMILY_HANDLERS(68)
// clang-format on
