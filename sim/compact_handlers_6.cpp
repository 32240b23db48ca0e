// CompactCell handlers of families 60 .. 68 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(CompactCell, 60)
SIM_FAMILY_HANDLERS(CompactCell, 61)
SIM_FAMILY_HANDLERS(CompactCell, 62)
SIM_FAMILY_HANDLERS(CompactCell, 63)
SIM_FAMILY_HANDLERS(CompactCell, 64)
SIM_FAMILY_HANDLERS(CompactCell, 65)
SIM_FAMILY_HANDLERS(CompactCell, 66)
SIM_FAMILY_HANDLERS(CompactCell, 67)
SIM_FAMILY_HANDLERS(CompactCell, 68)
// clang-format on
