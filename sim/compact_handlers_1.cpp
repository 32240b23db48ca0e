// CompactCell handlers of families 10 .. 19 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(CompactCell, 10)
SIM_FAMILY_HANDLERS(CompactCell, 11)
SIM_FAMILY_HANDLERS(CompactCell, 12)
SIM_FAMILY_HANDLERS(CompactCell, 13)
SIM_FAMILY_HANDLERS(CompactCell, 14)
SIM_FAMILY_HANDLERS(CompactCell, 15)
SIM_FAMILY_HANDLERS(CompactCell, 16)
SIM_FAMILY_HANDLERS(CompactCell, 17)
SIM_FAMILY_HANDLERS(CompactCell, 18)
SIM_FAMILY_HANDLERS(CompactCell, 19)
// clang-format on
