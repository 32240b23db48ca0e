// Placeholder until the debugger lands.
#include "debugger/cdb.h"

DebugState enter_debugger(Program&, const char*) { return DEBUG_OFF; }
