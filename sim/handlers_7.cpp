// Handlers of families 69 .. 77 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(69)
SIM_FAMILY_HANDLERS(70)
SIM_FAMILY_HANDLERS(71)
SIM_FAMILY_HANDLERS(72)
SIM_FAMILY_HANDLERS(73)
SIM_FAMILY_HANDLERS(74)
SIM_FAMILY_HANDLERS(75)
SIM_FAMILY_HANDLERS(76)
SIM_FAMILY_HANDLERS(77)
// clang-format on
