// FastCell handlers of families 60 .. 68 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(FastCell, 60)
SIM_FAMILY_HANDLERS(FastCell, 61)
SIM_FAMILY_HANDLERS(FastCell, 62)
SIM_FAMILY_HANDLERS(FastCell, 63)
SIM_FAMILY_HANDLERS(FastCell, 64)
SIM_FAMILY_HANDLERS(FastCell, 65)
SIM_FAMILY_HANDLERS(FastCell, 66)
SIM_FAMILY_HANDLERS(FastCell, 67)
SIM_FAMILY_HANDLERS(FastCell, 68)
// clang-format on
