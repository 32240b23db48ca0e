// cdb, the interactive debugger of the full build.
#pragma once

#include "core/program.h"

// Called by the battle loop at its hook points; returns the new debug_state.
DebugState enter_debugger(Program& program, const char* message);
