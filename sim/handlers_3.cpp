// FastCell handlers of families 30 .. 39 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(FastCell, 30)
SIM_FAMILY_HANDLERS(FastCell, 31)
SIM_FAMILY_HANDLERS(FastCell, 32)
SIM_FAMILY_HANDLERS(FastCell, 33)
SIM_FAMILY_HANDLERS(FastCell, 34)
SIM_FAMILY_HANDLERS(FastCell, 35)
SIM_FAMILY_HANDLERS(FastCell, 36)
SIM_FAMILY_HANDLERS(FastCell, 37)
SIM_FAMILY_HANDLERS(FastCell, 38)
SIM_FAMILY_HANDLERS(FastCell, 39)
// clang-format on
