// CompactCell handlers of families 50 .. 59 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(CompactCell, 50)
SIM_FAMILY_HANDLERS(CompactCell, 51)
SIM_FAMILY_HANDLERS(CompactCell, 52)
SIM_FAMILY_HANDLERS(CompactCell, 53)
SIM_FAMILY_HANDLERS(CompactCell, 54)
SIM_FAMILY_HANDLERS(CompactCell, 55)
SIM_FAMILY_HANDLERS(CompactCell, 56)
SIM_FAMILY_HANDLERS(CompactCell, 57)
SIM_FAMILY_HANDLERS(CompactCell, 58)
SIM_FAMILY_HANDLERS(CompactCell, 59)
// clang-format on
