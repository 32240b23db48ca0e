// FastCell handlers of families 40 .. 49 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(FastCell, 40)
SIM_FAMILY_HANDLERS(FastCell, 41)
SIM_FAMILY_HANDLERS(FastCell, 42)
SIM_FAMILY_HANDLERS(FastCell, 43)
SIM_FAMILY_HANDLERS(FastCell, 44)
SIM_FAMILY_HANDLERS(FastCell, 45)
SIM_FAMILY_HANDLERS(FastCell, 46)
SIM_FAMILY_HANDLERS(FastCell, 47)
SIM_FAMILY_HANDLERS(FastCell, 48)
SIM_FAMILY_HANDLERS(FastCell, 49)
// clang-format on
