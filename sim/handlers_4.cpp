// Handlers of families 40 .. 49 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(40)
SIM_FAMILY_HANDLERS(41)
SIM_FAMILY_HANDLERS(42)
SIM_FAMILY_HANDLERS(43)
SIM_FAMILY_HANDLERS(44)
SIM_FAMILY_HANDLERS(45)
SIM_FAMILY_HANDLERS(46)
SIM_FAMILY_HANDLERS(47)
SIM_FAMILY_HANDLERS(48)
SIM_FAMILY_HANDLERS(49)
// clang-format on
