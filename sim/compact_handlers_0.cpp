// CompactCell handlers of families 0 .. 9 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(CompactCell, 0)
SIM_FAMILY_HANDLERS(CompactCell, 1)
SIM_FAMILY_HANDLERS(CompactCell, 2)
SIM_FAMILY_HANDLERS(CompactCell, 3)
SIM_FAMILY_HANDLERS(CompactCell, 4)
SIM_FAMILY_HANDLERS(CompactCell, 5)
SIM_FAMILY_HANDLERS(CompactCell, 6)
SIM_FAMILY_HANDLERS(CompactCell, 7)
SIM_FAMILY_HANDLERS(CompactCell, 8)
SIM_FAMILY_HANDLERS(CompactCell, 9)
// clang-format on
