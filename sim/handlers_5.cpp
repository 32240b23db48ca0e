// FastCell handlers of families 50 .. 59 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(FastCell, 50)
SIM_FAMILY_HANDLERS(FastCell, 51)
SIM_FAMILY_HANDLERS(FastCell, 52)
SIM_FAMILY_HANDLERS(FastCell, 53)
SIM_FAMILY_HANDLERS(FastCell, 54)
SIM_FAMILY_HANDLERS(FastCell, 55)
SIM_FAMILY_HANDLERS(FastCell, 56)
SIM_FAMILY_HANDLERS(FastCell, 57)
SIM_FAMILY_HANDLERS(FastCell, 58)
SIM_FAMILY_HANDLERS(FastCell, 59)
// clang-format on
