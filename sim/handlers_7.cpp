// FastCell handlers of families 69 .. 77 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(FastCell, 69)
SIM_FAMILY_HANDLERS(FastCell, 70)
SIM_FAMILY_HANDLERS(FastCell, 71)
SIM_FAMILY_HANDLERS(FastCell, 72)
SIM_FAMILY_HANDLERS(FastCell, 73)
SIM_FAMILY_HANDLERS(FastCell, 74)
SIM_FAMILY_HANDLERS(FastCell, 75)
SIM_FAMILY_HANDLERS(FastCell, 76)
SIM_FAMILY_HANDLERS(FastCell, 77)
// clang-format on
