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

// Told of every instruction that the observed loop executes and of every
// cell it touches (the library's round observer stands behind it). Only the
// stepping loop knows of it; the fast loop never calls one.
class StepObserver {
  public:
    enum class Access : uint8_t { Read, Write, Increment, Decrement };
    virtual ~StepObserver() = default;
    // The round has been placed and loaded (positions are in the warriors).
    virtual void round_started(const Program& program) { (void)program; }
    // Before the instruction at pc of `warrior` is evaluated.
    virtual void executing(int warrior, int32_t pc) = 0;
    // A cell the instruction touched, in the order of evaluation: the
    // A-operand's cells, the B-operand's, then the cell the operation changed.
    virtual void accessed(int warrior, Access access, int32_t address) = 0;
    // After it, with the warrior's process count.
    virtual void executed(int warrior, int32_t processes) = 0;
    // The warrior's last process died (after executed()).
    virtual void died(int warrior) { (void)warrior; }
};

// run_cycles on the stepping loop, one instruction at a time on battle.core,
// with `observer` told of each. Plays exactly as run_cycles does.
EngineStop run_cycles_observed(Program& program, StepObserver& observer);

// play_round (sim/battle.h) with the observed loop in place of run_cycles.
void play_round_observed(Program& program, StepObserver& observer);

// Copies a core just cleared from `cleared_from` on and loaded with the
// warriors' code into the fast loop's copy (when the core has one).
void load_fast_core(Program& program, int32_t cleared_from);
