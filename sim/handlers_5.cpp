// Handlers of families 50 .. 59 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(50)
SIM_FAMILY_HANDLERS(51)
SIM_FAMILY_HANDLERS(52)
SIM_FAMILY_HANDLERS(53)
SIM_FAMILY_HANDLERS(54)
SIM_FAMILY_HANDLERS(55)
SIM_FAMILY_HANDLERS(56)
SIM_FAMILY_HANDLERS(57)
SIM_FAMILY_HANDLERS(58)
SIM_FAMILY_HANDLERS(59)
// clang-format on
