// FastCell handlers of families 10 .. 19 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(FastCell, 10)
SIM_FAMILY_HANDLERS(FastCell, 11)
SIM_FAMILY_HANDLERS(FastCell, 12)
SIM_FAMILY_HANDLERS(FastCell, 13)
SIM_FAMILY_HANDLERS(FastCell, 14)
SIM_FAMILY_HANDLERS(FastCell, 15)
SIM_FAMILY_HANDLERS(FastCell, 16)
SIM_FAMILY_HANDLERS(FastCell, 17)
SIM_FAMILY_HANDLERS(FastCell, 18)
SIM_FAMILY_HANDLERS(FastCell, 19)
// clang-format on
