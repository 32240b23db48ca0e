// CompactCell handlers of families 40 .. 49 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(CompactCell, 40)
SIM_FAMILY_HANDLERS(CompactCell, 41)
SIM_FAMILY_HANDLERS(CompactCell, 42)
SIM_FAMILY_HANDLERS(CompactCell, 43)
SIM_FAMILY_HANDLERS(CompactCell, 44)
SIM_FAMILY_HANDLERS(CompactCell, 45)
SIM_FAMILY_HANDLERS(CompactCell, 46)
SIM_FAMILY_HANDLERS(CompactCell, 47)
SIM_FAMILY_HANDLERS(CompactCell, 48)
SIM_FAMILY_HANDLERS(CompactCell, 49)
// clang-format on
