// FastCell handlers of families 20 .. 29 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(FastCell, 20)
SIM_FAMILY_HANDLERS(FastCell, 21)
SIM_FAMILY_HANDLERS(FastCell, 22)
SIM_FAMILY_HANDLERS(FastCell, 23)
SIM_FAMILY_HANDLERS(FastCell, 24)
SIM_FAMILY_HANDLERS(FastCell, 25)
SIM_FAMILY_HANDLERS(FastCell, 26)
SIM_FAMILY_HANDLERS(FastCell, 27)
SIM_FAMILY_HANDLERS(FastCell, 28)
SIM_FAMILY_HANDLERS(FastCell, 29)
// clang-format on
