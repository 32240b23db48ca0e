// The execution engine: the inner part of the round loop, where nearly all
// of the program's time goes.
//
// The fast loop runs while the debugger is off, on a copy of the core in
// FastCells, which carry each cell's handler beside its twelve bytes; only
// MOV.I changes an instruction or a mode, and it copies the handler with
// them. Every dispatch key has a handler of its own (engine_handlers.h),
// specialised for its family and both addressing modes, so that no handler
// tests a mode or a modifier at run time. A handler ends with the next turn:
// it takes the next warrior's address from its queue and jumps (a tail call)
// straight to that cell's handler, for a chunk of cycles at a time. Death
// and budget bookkeeping stay with the round loop (battle.cpp): the handlers
// stop only when a warrior's last process dies or the chunk is used up. The
// copy is written back to battle.core on demand (sync_core); nothing else
// looks at the core while the fast loop owns it, since the debugger, once
// off, is not entered again in the run.
//
// While the debugger is on, and for execute_one, the stepping loop runs one
// cycle at a time on battle.core itself, with the hook before every
// instruction, through the same operand and operation templates.
//
// The process queues are the shared circular buffer with per-warrior windows,
// exactly as the debugger reads them. Every result is that of the plain
// interpreter in tests/reference, which the differential test checks.
#include "sim/execute.h"

#include <array>
#include <cstdio>
#include <new>
#include <utility>

#include "sim/battle.h"
#include "sim/engine.h"
#include "sim/engine_impl.h"

namespace {

using namespace sim_engine;

// Every key's handler, in key order.
template <size_t... K>
constexpr std::array<Handler, sizeof...(K)> make_handlers(std::index_sequence<K...>) {
    return {&handler<K>...};
}
constexpr std::array<Handler, HANDLER_COUNT> kHandlers =
    make_handlers(std::make_index_sequence<HANDLER_COUNT>());

}  // namespace

namespace sim_engine {

// The offset of every key's handler, for FastCells.
const std::array<uint32_t, HANDLER_COUNT>& handler_offsets() {
    static const std::array<uint32_t, HANDLER_COUNT> offsets = [] {
        std::array<uint32_t, HANDLER_COUNT> o{};
        const uintptr_t base = reinterpret_cast<uintptr_t>(&handler<0>);
        for (int k = 0; k < HANDLER_COUNT; ++k)
            o[k] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kHandlers[k]) - base);
        return o;
    }();
    return offsets;
}

}  // namespace sim_engine

namespace {

// Cycles handed to the handlers at a time.
constexpr int32_t CHUNK = 4096;

// Cores up to this many cells get the fast loop's copy (16 bytes a cell);
// larger ones are run by the stepping loop on battle.core alone.
constexpr int32_t FAST_CORE_LIMIT = 1 << 24;

// The warriors an engine looks after: those of the battle, and at least the
// current one (execute_one on a battle state built by hand).
int engine_warriors(const Program& program) {
    int count = program.settings.warrior_count;
    if (count <= program.battle.current) count = program.battle.current + 1;
    return count < 1 ? 1 : count > MAX_WARRIORS ? MAX_WARRIORS : count;
}

template <class Cell>
void load_engine(Program& program, Engine<Cell>& e, Cell* core) {
    BattleState& battle = program.battle;
    e.core = core;
    e.queue_begin = battle.queue_buffer.get();
    e.queue_end = e.queue_begin + battle.queue_size;
    e.size = program.settings.core_size;
    e.max_processes = program.settings.max_processes;
    e.carried = program.run.moveable ? ~0u : INSTRUCTION_BYTES;
    e.program = &program;
    const int count = engine_warriors(program);
    for (int w = 0; w < count; ++w) {
        const Warrior& warrior = program.warriors[w];
        const int next = warrior.next >= 0 && warrior.next < count ? warrior.next : w;
        e.q[w] = {e.queue_begin + warrior.queue.read, e.queue_begin + warrior.queue.write,
                  warrior.queue.count, w, &e.q[next]};
    }
}

// Writes the queues back, and the battle's view of where the loop stands.
// The warrior that moved before `current` is its predecessor in the circle.
template <class Cell>
void store_engine(Program& program, const Engine<Cell>& e, int32_t current, int64_t budget,
                  int32_t pc) {
    BattleState& battle = program.battle;
    const int count = engine_warriors(program);
    for (int w = 0; w < count; ++w) {
        ProcessQueue& queue = program.warriors[w].queue;
        queue.read = static_cast<int32_t>(e.q[w].read - e.queue_begin);
        queue.write = static_cast<int32_t>(e.q[w].write - e.queue_begin);
        queue.count = e.q[w].count;
    }
    int32_t previous = current;
    for (int steps = 0; steps < count && e.q[previous].next != &e.q[current]; ++steps)
        previous = e.q[previous].next->warrior;
    battle.current = current;
    battle.previous = previous;
    battle.budget = budget;
    battle.pc = pc;
}

// The fast loop's copy of the core, created when missing; null when the core
// is too large for one or the memory cannot be had.
FastCell* fast_core(Program& program) {
    BattleState& battle = program.battle;
    const int32_t size = program.settings.core_size;
    if (size > FAST_CORE_LIMIT || size < 1) return nullptr;
    if (!battle.fast_core || battle.fast_core_size != size) {
        battle.fast_core.reset(new (std::nothrow) FastCell[static_cast<size_t>(size)]);
        battle.fast_core_size = battle.fast_core ? size : 0;
        battle.fast_core_state = FastCoreState::Stale;
    }
    return battle.fast_core.get();
}

// The stepping loop's dispatch: operand evaluation by the two modes, then the
// operation by the family, each through a table of template instances.
using CoreEngine = Engine<CoreCell>;
using OperandEvaluator = void (*)(const CoreEngine&, int32_t pc, int32_t ir_a, int32_t ir_b,
                                  Operands&);
using Performer = bool (*)(CoreEngine&, QueueState&, int32_t pc, const Operands&);

template <int M>
void evaluate_on_core(const CoreEngine& e, int32_t pc, int32_t ir_a, int32_t ir_b, Operands& o) {
    evaluate_operands<M / 8, M % 8>(e, pc, ir_a, ir_b, o);
}
template <int F>
bool perform_on_core(CoreEngine& e, QueueState& q, int32_t pc, const Operands& o) {
    return perform<F>(e, q, pc, o);
}
template <size_t... M>
constexpr std::array<OperandEvaluator, sizeof...(M)> make_evaluators(std::index_sequence<M...>) {
    return {&evaluate_on_core<M>...};
}
template <size_t... F>
constexpr std::array<Performer, sizeof...(F)> make_performers(std::index_sequence<F...>) {
    return {&perform_on_core<F>...};
}
constexpr auto kOperandEvaluators = make_evaluators(std::make_index_sequence<64>());
constexpr auto kPerformers = make_performers(std::make_index_sequence<FAMILY_COUNT>());

// One instruction on battle.core: the cell at pc as fetched (ir) decides.
// Returns true when the process died.
bool step_on_core(CoreEngine& e, QueueState& q, int32_t pc, const CoreCell& ir) {
    const uint32_t word = word_of(ir);
    Operands o;
    kOperandEvaluators[kAModeKey[(word >> 8) & 0xff] + kBModeKey[(word >> 16) & 0xff]](
        e, pc, ir.a_value, ir.b_value, o);
    return kPerformers[kFamilyTables.family_of_code[word & 0xff]](e, q, pc, o);
}

// A non-immediate operand's cells, from the fetched field and mode and the
// pointer its evaluation found: the intermediate cell (read, or lowered
// first, or raised after), then the cell designated.
void report_operand(StepObserver& observer, int warrior, int32_t pc, int32_t field, uint8_t mode,
                    int32_t pointer, int32_t size) {
    using Access = StepObserver::Access;
    const int m = kModeIndex[mode];
    if (m == M_IMMEDIATE) return;
    const int32_t p = add_mod(pc, field, size);
    if (m == M_DIRECT) {
        observer.accessed(warrior, Access::Read, p);
        return;
    }
    const bool pre = m == M_B_PREDEC || m == M_A_PREDEC;
    const bool post = m == M_B_POSTINC || m == M_A_POSTINC;
    observer.accessed(warrior, pre ? Access::Decrement : Access::Read, p);
    observer.accessed(warrior, Access::Read, pointer);
    if (post) observer.accessed(warrior, Access::Increment, p);
}

// Whether a DIV or MOD wrote T: the single-field forms not with a zero
// divisor, the two-field forms unless both divisors are zero.
bool division_writes(int modifier, const Operands& o) {
    switch (modifier) {
        case MOD_A:
        case MOD_AB: return o.aa != 0;
        case MOD_B:
        case MOD_BA: return o.ab != 0;
        default: return o.aa != 0 || o.ab != 0;
    }
}

// step_on_core with the observer told of the instruction and its cells. The
// cells come from the operands' modes and the pointers evaluation found, and
// the cell written from the family: the same evaluation and operation run.
bool step_observed(CoreEngine& e, QueueState& q, int32_t pc, const CoreCell& ir,
                   StepObserver& observer) {
    using Access = StepObserver::Access;
    const int warrior = q.warrior;
    observer.executing(warrior, pc);
    const uint32_t word = word_of(ir);
    Operands o;
    kOperandEvaluators[kAModeKey[(word >> 8) & 0xff] + kBModeKey[(word >> 16) & 0xff]](
        e, pc, ir.a_value, ir.b_value, o);
    report_operand(observer, warrior, pc, ir.a_value, ir.a_mode, o.a_pointer, e.size);
    report_operand(observer, warrior, pc, ir.b_value, ir.b_mode, o.b_pointer, e.size);
    const int family = kFamilyTables.family_of_code[word & 0xff];
    const Family f = kFamilyTables.families[family];
    switch (f.opcode) {
        case OP_MOV:
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_LDP: observer.accessed(warrior, Access::Write, o.b_pointer); break;
        case OP_DIV:
        case OP_MOD:
            if (division_writes(f.modifier, o))
                observer.accessed(warrior, Access::Write, o.b_pointer);
            break;
        case OP_DJN: observer.accessed(warrior, Access::Decrement, o.b_pointer); break;
        default: break;
    }
    const bool process_died = kPerformers[family](e, q, pc, o);
    observer.executed(warrior, q.count);
    return process_died;
}

// One cycle at a time on battle.core: while the debugger is on (with its hook
// before every instruction, after which it may have changed any cell, the pc
// or the current queue), for execute_one (`single`: one cycle, *died tells
// whether its process died), for cores without a fast copy, and for a
// watched round (`observer`: told of every instruction, to the round's end).
EngineStop run_stepping(Program& program, bool single, bool* died,
                        StepObserver* observer = nullptr) {
    BattleState& battle = program.battle;
    sync_core(program);
    battle.fast_core_state = FastCoreState::Stale;
    CoreEngine e;
    load_engine(program, e, battle.core.get());
    int64_t budget = battle.budget;
    QueueState* q = &e.q[battle.current];
    for (;;) {
        int32_t pc = take(e, *q);
        CoreCell ir = e.core[pc];
        battle.pc = pc;
#ifndef SERVER_BUILD
        if (wants_debugger_before(program, ir)) {
            const int32_t current = q->warrior;
            store_engine(program, e, current, budget, pc);
            enter_debugger_before(program);
            load_engine(program, e, battle.core.get());
            q = &e.q[current];
            budget = battle.budget;
            if (battle.pc != pc) {
                pc = battle.pc;
                ir = e.core[pc];
            }
        }
#endif
        const int32_t count_before = q->count;
        const bool process_died =
            observer ? step_observed(e, *q, pc, ir, *observer) : step_on_core(e, *q, pc, ir);
        if (died) *died = q->count < count_before;
        if (process_died && q->count == 0) {
            store_engine(program, e, q->warrior, budget, pc);
            return EngineStop::LastProcessDied;
        }
        --budget;
        q = q->next;
        if (budget <= 0 || single) {
            store_engine(program, e, q->warrior, budget, pc);
            return EngineStop::BudgetSpent;
        }
        if (program.run.debug_state == DEBUG_OFF && battle.fast_core) {
            store_engine(program, e, q->warrior, budget, pc);
            return EngineStop::DebugStateOff;
        }
    }
}

// The loop while the debugger is off: the handlers run chunks of cycles on
// the fast copy of the core.
EngineStop run_fast(Program& program, FastCell* cells) {
    BattleState& battle = program.battle;
    const int32_t size = program.settings.core_size;
    if (battle.fast_core_state == FastCoreState::Stale) {
        const auto& offsets = handler_offsets();
        const CoreCell* core = battle.core.get();
        for (int32_t a = 0; a < size; ++a) cells[a] = fast_cell(core[a], offsets);
    }
    battle.fast_core_state = FastCoreState::Ahead;
    FastEngine e;
    load_engine(program, e, cells);
    int64_t budget = battle.budget;
    QueueState* q = &e.q[battle.current];
    // A warrior alone in the circle may take the very address it has just
    // appended: one cycle a chunk keeps that order (a rare case).
    const int32_t limit = q->next == q ? 1 : CHUNK;
    for (;;) {
        const int32_t chunk =
            budget < limit ? static_cast<int32_t>(budget < 1 ? 1 : budget) : limit;
        const int32_t pc = take(e, *q);
        const FastCell& cell = e.core[pc];
        const Exit exit = handler_at(cell.key)(e, pc, *q, *q->next, chunk, numbers_of(cell));
        if (exit == Exit::LastProcessDied) {
            budget -= chunk - e.chunk_left;
            store_engine(program, e, e.stop_queue->warrior, budget, e.stop_pc);
            return EngineStop::LastProcessDied;
        }
        budget -= chunk;
        q = e.stop_queue->next;
        if (budget <= 0) {
            store_engine(program, e, q->warrior, budget, e.stop_pc);
            return EngineStop::BudgetSpent;
        }
    }
}

}  // namespace

void load_fast_core(Program& program, int32_t cleared_from) {
    BattleState& battle = program.battle;
    FastCell* cells = fast_core(program);
    if (!cells) return;
    const CoreCell* core = battle.core.get();
    const int32_t size = program.settings.core_size;
    const auto& offsets = handler_offsets();
    if (cleared_from < 0) cleared_from = 0;
    if (cleared_from > size) cleared_from = size;
    const FastCell fill = fast_cell(program.run.fill_cell, offsets);
    for (int32_t a = cleared_from; a < size; ++a) cells[a] = fill;
    for (int32_t a = 0; a < cleared_from; ++a) cells[a] = fast_cell(core[a], offsets);
    for (int w = 0; w < program.settings.warrior_count; ++w) {
        const Warrior& warrior = program.warriors[w];
        int64_t length = warrior.length;
        if (length > static_cast<int64_t>(warrior.code.size())) length = warrior.code.size();
        if (length > size) length = size;
        int32_t a = fold(warrior.position, size);
        for (int64_t i = 0; i < length; ++i) {
            cells[a] = fast_cell(core[a], offsets);
            a = next_address(a, size);
        }
    }
    battle.fast_core_state = FastCoreState::InStep;
}

void sync_core(Program& program) {
    BattleState& battle = program.battle;
    if (battle.fast_core_state != FastCoreState::Ahead || !battle.core) return;
    const FastCell* cells = battle.fast_core.get();
    CoreCell* core = battle.core.get();
    for (int32_t a = 0; a < battle.fast_core_size; ++a) store_cell(core[a], cells[a]);
    battle.fast_core_state = FastCoreState::InStep;
}

EngineStop run_cycles(Program& program) {
#ifndef SERVER_BUILD
    if (program.run.debug_state != DEBUG_OFF) return run_stepping(program, false, nullptr);
#endif
    if (FastCell* cells = fast_core(program)) return run_fast(program, cells);
    return run_stepping(program, false, nullptr);
}

// The stepping loop hands a round back after every instruction once the
// debugger is off and a fast copy exists; a watched round stays on it.
EngineStop run_cycles_observed(Program& program, StepObserver& observer) {
    for (;;) {
        const EngineStop stop = run_stepping(program, false, nullptr, &observer);
        if (stop != EngineStop::DebugStateOff) return stop;
    }
}

// One cycle of warrior w: a single step; the round loop's own state is put
// back.
bool execute_one(Program& program, int w) {
    BattleState& battle = program.battle;
    const int64_t budget = battle.budget;
    const int32_t current = battle.current;
    const int32_t previous = battle.previous;
    battle.budget = 1;
    battle.current = w;
    bool died = false;
    run_stepping(program, true, &died);
    battle.budget = budget;
    battle.current = current;
    battle.previous = previous;
    return died;
}
