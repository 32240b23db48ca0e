// FastCell handlers of families 0 .. 9 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(FastCell, 0)
SIM_FAMILY_HANDLERS(FastCell, 1)
SIM_FAMILY_HANDLERS(FastCell, 2)
SIM_FAMILY_HANDLERS(FastCell, 3)
SIM_FAMILY_HANDLERS(FastCell, 4)
SIM_FAMILY_HANDLERS(FastCell, 5)
SIM_FAMILY_HANDLERS(FastCell, 6)
SIM_FAMILY_HANDLERS(FastCell, 7)
SIM_FAMILY_HANDLERS(FastCell, 8)
SIM_FAMILY_HANDLERS(FastCell, 9)
// clang-format on
