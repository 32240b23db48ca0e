// Execution of one instruction for one process.
#pragma once

#include "core/program.h"

// Executes the next process of warrior w for one cycle. Returns true when
// that process died; its process count has then been lowered by one.
bool execute_one(Program& program, int w);
