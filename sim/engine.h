// The execution engine behind the round loop: runs cycles of the current
// round until something needs the loop's attention. Internal to sim/.
#pragma once

#include "core/program.h"

enum class EngineStop {
    BudgetSpent,      // battle.budget reached 0; current and previous advanced
    LastProcessDied,  // battle.current's last process died; budget not yet charged
    DebugStateOff,    // the debugger was switched off: continue with the fast loop
};

// Runs from battle.current with battle.budget, leaving battle.current,
// previous, budget and pc and every warrior's queue up to date whenever it
// returns (and, in the full build, at every debugger hook before an
// instruction). battle.core is up to date at the hooks too; after the fast
// loop, sync_core (sim/battle.h) brings it up to date.
EngineStop run_cycles(Program& program);

// Copies a core just cleared from `cleared_from` on and loaded with the
// warriors' code into the fast loop's copy (when the core has one).
void load_fast_core(Program& program, int32_t cleared_from);
