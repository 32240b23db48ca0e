// CompactCell handlers of families 30 .. 39 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(CompactCell, 30)
SIM_FAMILY_HANDLERS(CompactCell, 31)
SIM_FAMILY_HANDLERS(CompactCell, 32)
SIM_FAMILY_HANDLERS(CompactCell, 33)
SIM_FAMILY_HANDLERS(CompactCell, 34)
SIM_FAMILY_HANDLERS(CompactCell, 35)
SIM_FAMILY_HANDLERS(CompactCell, 36)
SIM_FAMILY_HANDLERS(CompactCell, 37)
SIM_FAMILY_HANDLERS(CompactCell, 38)
SIM_FAMILY_HANDLERS(CompactCell, 39)
// clang-format on
