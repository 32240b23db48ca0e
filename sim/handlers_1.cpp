// Handlers of families 10 .. 19 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(10)
SIM_FAMILY_HANDLERS(11)
SIM_FAMILY_HANDLERS(12)
SIM_FAMILY_HANDLERS(13)
SIM_FAMILY_HANDLERS(14)
SIM_FAMILY_HANDLERS(15)
SIM_FAMILY_HANDLERS(16)
SIM_FAMILY_HANDLERS(17)
SIM_FAMILY_HANDLERS(18)
SIM_FAMILY_HANDLERS(19)
// clang-format on
