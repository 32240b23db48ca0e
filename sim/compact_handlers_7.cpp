// CompactCell handlers of families 69 .. 77 of the execution engine (see engine_handlers.h).
#include "sim/engine_handlers.h"

// clang-format off
SIM_FAMILY_HANDLERS(CompactCell, 69)
SIM_FAMILY_HANDLERS(CompactCell, 70)
SIM_FAMILY_HANDLERS(CompactCell, 71)
SIM_FAMILY_HANDLERS(CompactCell, 72)
SIM_FAMILY_HANDLERS(CompactCell, 73)
SIM_FAMILY_HANDLERS(CompactCell, 74)
SIM_FAMILY_HANDLERS(CompactCell, 75)
SIM_FAMILY_HANDLERS(CompactCell, 76)
SIM_FAMILY_HANDLERS(CompactCell, 77)
// clang-format on
