// One round on the observed stepping loop: the round loop's own steps
// (prepare_round, warrior_died, end_round) around run_cycles_observed, as
// play_round has them around run_cycles, so that a watched round plays
// exactly as any other.
#include "sim/battle.h"
#include "sim/engine.h"

void play_round_observed(Program& program, StepObserver& observer) {
    prepare_round(program);
    observer.round_started(program);
    for (;;) {
        switch (run_cycles_observed(program, observer)) {
            case EngineStop::BudgetSpent: end_round(program, -1); return;
            case EngineStop::LastProcessDied: {
                const int w = program.battle.current;
                observer.died(w);
                if (warrior_died(program, w)) {
                    end_round(program, w);
                    return;
                }
                break;
            }
            case EngineStop::DebugStateOff: break;
        }
    }
}
