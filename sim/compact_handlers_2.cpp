// CompactCell handlers of families 20 .. 29 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(CompactCell, 20)
SIM_FAMILY_HANDLERS(CompactCell, 21)
SIM_FAMILY_HANDLERS(CompactCell, 22)
SIM_FAMILY_HANDLERS(CompactCell, 23)
SIM_FAMILY_HANDLERS(CompactCell, 24)
SIM_FAMILY_HANDLERS(CompactCell, 25)
SIM_FAMILY_HANDLERS(CompactCell, 26)
SIM_FAMILY_HANDLERS(CompactCell, 27)
SIM_FAMILY_HANDLERS(CompactCell, 28)
SIM_FAMILY_HANDLERS(CompactCell, 29)
// clang-format on
