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
// Between chunks the fast loop looks for a proof that the round can only end
// in a tie with every living warrior alive; it then ends the round at once
// with the budget spent, as if it had run out (certain_tie below). Nothing
// of a round survives it but the outcome counters, last_result, P-space and
// the cycle count, so those are exactly the full simulation's; the core and
// the queues are rebuilt by the next round. The stepping loop never does so.
//
// The process queues are the shared circular buffer with per-warrior windows,
// exactly as the debugger reads them. Every result is that of the plain
// interpreter in tests/reference, which the differential test checks.
#include "sim/execute.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <utility>

#include "sim/battle.h"
#include "sim/engine.h"
#include "sim/engine_impl.h"
#include "sim/pair_loop.h"

namespace {

using namespace sim_engine;

// Every key's handler, in key order.
template <class Cell, size_t... K>
constexpr std::array<Handler<Cell>, sizeof...(K)> make_handlers(std::index_sequence<K...>) {
    return {&handler<Cell, K>...};
}
constexpr std::array<Handler<FastCell>, HANDLER_COUNT> kHandlers =
    make_handlers<FastCell>(std::make_index_sequence<HANDLER_COUNT>());

}  // namespace

namespace sim_engine {

uintptr_t compact_handler_base = 0;

// The offset of every key's handler, for FastCells.
const std::array<uint32_t, HANDLER_COUNT>& handler_offsets() {
    static const std::array<uint32_t, HANDLER_COUNT> offsets = [] {
        std::array<uint32_t, HANDLER_COUNT> o{};
        const uintptr_t base = reinterpret_cast<uintptr_t>(&handler<FastCell, 0>);
        for (int k = 0; k < HANDLER_COUNT; ++k)
            o[k] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kHandlers[k]) - base);
        return o;
    }();
    return offsets;
}

}  // namespace sim_engine

namespace {

// Every key's CompactCell handler as a CompactCell holds it, or null when
// one of them lies too far from the lowest or off the alignment.
struct CompactUnits {
    std::array<uint16_t, HANDLER_COUNT> units{};
    bool complete = false;
};
const uint16_t* compact_handler_units() {
    static const CompactUnits table = [] {
        static constexpr std::array<Handler<CompactCell>, HANDLER_COUNT> handlers =
            make_handlers<CompactCell>(std::make_index_sequence<HANDLER_COUNT>());
        CompactUnits t;
        uintptr_t base = UINTPTR_MAX;
        for (Handler<CompactCell> h : handlers)
            if (reinterpret_cast<uintptr_t>(h) < base) base = reinterpret_cast<uintptr_t>(h);
        for (int k = 0; k < HANDLER_COUNT; ++k) {
            const uintptr_t offset = reinterpret_cast<uintptr_t>(handlers[k]) - base;
            if (offset % HANDLER_ALIGN != 0 || offset / HANDLER_ALIGN > UINT16_MAX) return t;
            t.units[k] = static_cast<uint16_t>(offset / HANDLER_ALIGN);
        }
        compact_handler_base = base;
        t.complete = true;
        return t;
    }();
    return table.complete ? table.units.data() : nullptr;
}

}  // namespace

namespace {

// Cycles handed to the handlers at a time.
constexpr int32_t CHUNK = 4096;

// Cores up to this many cells get the fast loop's copy (16 bytes a cell, or
// 8 up to COMPACT_CORE_LIMIT); larger ones are run by the stepping loop on
// battle.core alone.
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

// A fast loop's copy of the core in `storage`, created when missing or of
// another size, with room for the engine in front (Engine::cells); null when
// the memory cannot be had. `layout` becomes stale when it is created.
template <class Cell>
Cell* fast_copy(BattleState& battle, std::unique_ptr<std::byte[]>& storage, Cell*& cells,
                int32_t& cells_size, int32_t size, FastLayout layout) {
    if (!storage || cells_size != size) {
        if (battle.fast_layout == layout) battle.fast_core_state = FastCoreState::Stale;
        storage.reset(new (std::nothrow)
                          std::byte[kCellsOffset<Cell> + sizeof(Cell) * static_cast<size_t>(size)]);
        cells = storage ? reinterpret_cast<Cell*>(storage.get() + kCellsOffset<Cell>) : nullptr;
        cells_size = storage ? size : 0;
    }
    return cells;
}
FastCell* wide_core(Program& program) {
    BattleState& battle = program.battle;
    const int32_t size = program.settings.core_size;
    if (size > FAST_CORE_LIMIT || size < 1) return nullptr;
    return fast_copy(battle, battle.fast_storage, battle.fast_core, battle.fast_core_size, size,
                     FastLayout::Wide);
}
CompactCell* compact_core(Program& program) {
    BattleState& battle = program.battle;
    const int32_t size = program.settings.core_size;
    if (size > COMPACT_CORE_LIMIT || size < 1) return nullptr;
    return fast_copy(battle, battle.compact_storage, battle.compact_core, battle.compact_core_size,
                     size, FastLayout::Compact);
}

// CompactCells serve while MOV.I carries the trace flag, for cores they can
// hold.
bool compact_allowed(const Program& program) {
    return program.run.moveable && program.settings.core_size <= COMPACT_CORE_LIMIT &&
           compact_handler_units() != nullptr;
}

// The stepping loop's dispatch: operand evaluation by the two modes, then the
// operation by the family, each through a table of template instances.
using CoreEngine = Engine<CoreCell>;
using OperandEvaluator = void (*)(const CoreEngine&, Number pc, Number ir_a, Number ir_b,
                                  Operands&);
using Performer = bool (*)(CoreEngine&, QueueState&, Number pc, const Operands&);

template <int M>
void evaluate_on_core(const CoreEngine& e, Number pc, Number ir_a, Number ir_b, Operands& o) {
    evaluate_operands<M / 8, M % 8>(e, pc, ir_a, ir_b, o);
}
template <int F>
bool perform_on_core(CoreEngine& e, QueueState& q, Number pc, const Operands& o) {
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
bool step_on_core(CoreEngine& e, QueueState& q, Number pc, const CoreCell& ir) {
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
        if (program.run.debug_state == DEBUG_OFF && (battle.fast_core || battle.compact_core)) {
            store_engine(program, e, q->warrior, budget, pc);
            return EngineStop::DebugStateOff;
        }
    }
}

#ifdef HANDLERS_USE_ALL_REGISTERS
// Calls a handler, which may change rbx and r12 .. r15 (its files are
// compiled to use them freely), so that the compiler saves them here; the
// call keeps clear of the red zone and aligns the stack.
[[gnu::noinline]] Exit enter_handlers(uintptr_t handler, void* e, Number pc, void* q, Number a,
                                      Number b, uintptr_t next_handler) {
    register uint32_t b_register asm("r8") = b;
    register uintptr_t next_register asm("r9") = next_handler;
    register uintptr_t handler_register asm("r11") = handler;
    uint64_t result;
    asm volatile(
        "mov %%rsp, %%rax\n\t"
        "sub $128, %%rsp\n\t"
        "and $-16, %%rsp\n\t"
        "push %%rax\n\t"
        "push %%rax\n\t"
        "call *%[handler]\n\t"
        "pop %%rsp"
        : "=&a"(result), "+D"(e), "+S"(pc), "+d"(q), "+c"(a), "+r"(b_register),
          "+r"(next_register), [handler] "+r"(handler_register)
        :
        : "rbx", "r10", "r12", "r13", "r14", "r15", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3",
          "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13",
          "xmm14", "xmm15");
    return static_cast<Exit>(static_cast<int>(result));
}
#endif

// What an instruction code can do that a certain tie must rule out: kill a
// process (DAT, and DIV and MOD by a zero divisor) or write P-space (STP).
// Codes without meaning behave as NOP.
enum : uint8_t { TIE_KILLS = 1, TIE_STORES = 2 };
constexpr std::array<uint8_t, 256> make_tie_bits() {
    std::array<uint8_t, 256> bits{};
    for (int code = 0; code < 256; ++code) {
        const int opcode = kFamilyTables.families[kFamilyTables.family_of_code[code]].opcode;
        bits[code] = opcode == OP_DAT || opcode == OP_DIV || opcode == OP_MOD ? TIE_KILLS
                     : opcode == OP_STP                                     ? TIE_STORES
                                                                            : 0;
    }
    return bits;
}
inline constexpr std::array<uint8_t, 256> kTieBits = make_tie_bits();

SIM_INLINE uint8_t code_of(const CompactCell& cell) {
    return static_cast<uint8_t>(cell.tag);
}
SIM_INLINE uint8_t code_of(const FastCell& cell) {
    return static_cast<uint8_t>(cell.word);
}

// Whether a cell of the copy has one of `bits`, looking from `at` around the
// core; `at` is left at the cell found.
template <class Cell>
bool find_cell(const Cell* cells, int32_t size, int32_t& at, uint8_t bits) {
    if (at < 0 || at >= size) at = 0;
    for (int32_t a = at; a < size; ++a)
        if (kTieBits[code_of(cells[a])] & bits) return at = a, true;
    for (int32_t a = 0; a < at; ++a)
        if (kTieBits[code_of(cells[a])] & bits) return at = a, true;
    return false;
}

// Cycles between two searches of the core for a cell that can kill, at
// least: a search may cross most of the core when killers are few, so it
// comes no more often than every two cycles per cell.
constexpr int64_t KILLER_SEARCH_INTERVAL = 2 * CHUNK;
constexpr int64_t KILLER_SEARCH_CYCLES_PER_CELL = 2;
// The shortest chunk the wait for a proof by process counts asks for.
constexpr int32_t SHORTEST_WAIT = 256;

// Whether the rest of the round, `budget` cycles from queue q on, is certain
// to end in a tie with every warrior of the circle alive and to write no
// P-space. Nobody can die when
//   (a) every warrior holds more processes than it has turns left (a turn
//       loses at most one), or
//   (b) no cell of the core can kill: instructions are only copied, never
//       made, so a core without such a cell stays without one;
// and nothing visible after the round can change when no cell holds STP.
// Otherwise `wait` is set to the cycles before (a) can hold at the
// earliest: per circle a warrior's turns left drop by one and its processes
// grow by one at most.
template <class Cell>
bool certain_tie(BattleState& battle, const Engine<Cell>& e, const QueueState* q, int64_t budget,
                 bool search_killers, int32_t& wait) {
    int64_t circle = 1;
    for (const QueueState* w = q->next; w != q && circle < MAX_WARRIORS; w = w->next) ++circle;
    // The warrior k places after q in the circle has its turns at cycles k,
    // k + circle, ... of the budget.
    int64_t widest_gap = 0;  // of turns left over processes, plus one
    const QueueState* w = q;
    for (int64_t k = 0; k < circle; ++k, w = w->next) {
        const int64_t turns = budget > k ? (budget - k + circle - 1) / circle : 0;
        const int64_t gap = turns - w->count + 1;
        if (gap > widest_gap) widest_gap = gap;
    }
    const bool counts_hold = widest_gap <= 0;
    if (!counts_hold) {
        const int64_t cycles = circle * ((widest_gap + 1) / 2);
        wait = static_cast<int32_t>(cycles < SHORTEST_WAIT ? SHORTEST_WAIT
                                    : cycles > CHUNK       ? CHUNK
                                                           : cycles);
    }
    if (!counts_hold &&
        !(search_killers && !find_cell(e.cells(), static_cast<int32_t>(e.size),
                                       battle.killer_found_at, TIE_KILLS)))
        return false;
    return !battle.store_possible || !find_cell(e.cells(), static_cast<int32_t>(e.size),
                                                battle.store_found_at, TIE_STORES);
}

// The pair loop runs chunks in which no queue position can reach the end of
// the ring, without a test for it; when such a chunk would be shorter than
// SHORTEST_STRAIGHT_CHUNK (a position near the end), a chunk of at most
// WRAPPING_CHUNK cycles with the test takes the positions past it.
constexpr int32_t SHORTEST_STRAIGHT_CHUNK = 64;
constexpr int32_t WRAPPING_CHUNK = 256;

// The loop while the debugger is off: the handlers, or for a circle of two
// on CompactCells the pair loop, run chunks of cycles on the fast copy of
// the core.
template <class Cell>
EngineStop run_fast_on(Program& program, Cell* cells) {
    BattleState& battle = program.battle;
    Engine<Cell>& e = *new (reinterpret_cast<std::byte*>(cells) - kCellsOffset<Cell>) Engine<Cell>;
    load_engine(program, e, cells);
    int64_t budget = battle.budget;
    QueueState* q = &e.q[battle.current];
    // A warrior alone in the circle may take the very address it has just
    // appended: one cycle a chunk keeps that order (a rare case).
    const int32_t limit = q->next == q ? 1 : CHUNK;
    int32_t wait = limit;
    int64_t killers_searched = budget;
    const int64_t search_interval =
        std::max<int64_t>(KILLER_SEARCH_INTERVAL, KILLER_SEARCH_CYCLES_PER_CELL * e.size);
    // A circle of two on CompactCells runs on the pair loop.
    const bool paired = std::is_same_v<Cell, CompactCell> && q->next != q && q->next->next == q;
    EngineStop stop;
    for (;;) {
        const int32_t cycles = wait < limit ? wait : limit;
        int32_t chunk = budget < cycles ? static_cast<int32_t>(budget < 1 ? 1 : budget) : cycles;
        Exit exit;
        if constexpr (std::is_same_v<Cell, CompactCell>) {
            if (paired) {
                // Near the end of the ring a short chunk with wraps crosses it.
                const int32_t straight = pair_chunk_without_wrap(e, q, chunk);
                const bool wraps = straight < SHORTEST_STRAIGHT_CHUNK && straight < chunk;
                chunk = wraps ? std::min(chunk, WRAPPING_CHUNK) : straight;
                exit = run_pair_chunk(e, q, chunk, wraps);
            }
        }
        if (!paired) {
            const Number pc = take(e, *q);
            const Cell& cell = e.cells()[pc];
            e.chunk_left = chunk;
            // Alone, a warrior runs one cycle a chunk and no next turn is found.
            const uintptr_t next_handler =
                limit == 1 ? 0 : handler_address(e.cells()[*q->next->read]);
#ifdef HANDLERS_USE_ALL_REGISTERS
            exit = enter_handlers(handler_address(cell), &e, pc, q,
                                  static_cast<Number>(cell.a_value),
                                  static_cast<Number>(cell.b_value), next_handler);
#else
            exit = reinterpret_cast<Handler<Cell> >(handler_address(cell))(
                e, pc, *q, static_cast<Number>(cell.a_value), static_cast<Number>(cell.b_value),
                next_handler);
#endif
        }
        if (exit == Exit::LastProcessDied) {
            budget -= chunk - e.chunk_left;
            store_engine(program, e, e.stop_queue->warrior, budget, e.stop_pc);
            stop = EngineStop::LastProcessDied;
            break;
        }
        budget -= chunk;
        q = e.stop_queue->next;
        if (budget <= 0) {
            store_engine(program, e, q->warrior, budget, e.stop_pc);
            stop = EngineStop::BudgetSpent;
            break;
        }
        // A warrior alone in the circle is left to run its round out.
        if (limit == 1) continue;
        const bool search_killers = killers_searched - budget >= search_interval;
        if (search_killers) killers_searched = budget;
        wait = limit;
        if (certain_tie(battle, e, q, budget, search_killers, wait)) {
            battle.cycles_skipped += budget;
            store_engine(program, e, q->warrior, 0, e.stop_pc);
            stop = EngineStop::BudgetSpent;
            break;
        }
    }
    return stop;
}

// Copies battle.core into CompactCells; false (nothing decided) when a cell
// does not fit one.
bool convert_to_compact(const CoreCell* core, CompactCell* cells, int32_t size) {
    for (int32_t a = 0; a < size; ++a)
        if (!compact_fits(core[a])) return false;
    const uint16_t* units = compact_handler_units();
    for (int32_t a = 0; a < size; ++a) cells[a] = compact_cell(core[a], units);
    return true;
}

// The fast loop on whichever copy holds the core, made from battle.core when
// stale: CompactCells when allowed and every cell fits, else FastCells.
// Returns false when no copy can be had.
bool run_fast(Program& program, EngineStop& stop) {
    BattleState& battle = program.battle;
    const int32_t size = program.settings.core_size;
    if (battle.fast_core_state != FastCoreState::Stale &&
        battle.fast_layout == FastLayout::Compact && !compact_allowed(program)) {
        sync_core(program);
        battle.fast_core_state = FastCoreState::Stale;
    }
    if (battle.fast_core_state == FastCoreState::Stale) {
        // The core may have been changed from outside (the debugger).
        battle.store_possible = true;
        CompactCell* compact = compact_allowed(program) ? compact_core(program) : nullptr;
        if (compact && convert_to_compact(battle.core.get(), compact, size)) {
            battle.fast_layout = FastLayout::Compact;
        } else {
            FastCell* wide = wide_core(program);
            if (!wide) return false;
            const auto& offsets = handler_offsets();
            const CoreCell* core = battle.core.get();
            for (int32_t a = 0; a < size; ++a) wide[a] = fast_cell(core[a], offsets);
            battle.fast_layout = FastLayout::Wide;
        }
    }
    battle.fast_core_state = FastCoreState::Ahead;
    if (battle.fast_layout == FastLayout::Compact)
        stop = run_fast_on(program, battle.compact_core);
    else
        stop = run_fast_on(program, battle.fast_core);
    return true;
}

// The cells a round's loading wrote: from cleared_from on the fill cell,
// below it and in every warrior's code whatever battle.core holds.
template <class Convert, class Cell>
void load_cells(Program& program, int32_t cleared_from, Cell* cells, Convert convert) {
    const CoreCell* core = program.battle.core.get();
    const int32_t size = program.settings.core_size;
    const Cell fill = convert(program.run.fill_cell);
    for (int32_t a = cleared_from; a < size; ++a) cells[a] = fill;
    for (int32_t a = 0; a < cleared_from; ++a) cells[a] = convert(core[a]);
    for (int w = 0; w < program.settings.warrior_count; ++w) {
        const Warrior& warrior = program.warriors[w];
        int64_t length = warrior.length;
        if (length > static_cast<int64_t>(warrior.code.size())) length = warrior.code.size();
        if (length > size) length = size;
        int32_t a = fold(warrior.position, size);
        for (int64_t i = 0; i < length; ++i) {
            cells[a] = convert(core[a]);
            a = next_address(a, size);
        }
    }
}

// Whether some cell a round's loading wrote (the fill cell from cleared_from
// on, the cells below it, every warrior's code) satisfies `test`.
template <class Test>
bool any_loaded_cell(const Program& program, int32_t cleared_from, Test test) {
    const CoreCell* core = program.battle.core.get();
    const int32_t size = program.settings.core_size;
    if (cleared_from < size && test(program.run.fill_cell)) return true;
    for (int32_t a = 0; a < cleared_from; ++a)
        if (test(core[a])) return true;
    for (int w = 0; w < program.settings.warrior_count; ++w) {
        const Warrior& warrior = program.warriors[w];
        int64_t length = warrior.length;
        if (length > static_cast<int64_t>(warrior.code.size())) length = warrior.code.size();
        if (length > size) length = size;
        int32_t a = fold(warrior.position, size);
        for (int64_t i = 0; i < length; ++i) {
            if (test(core[a])) return true;
            a = next_address(a, size);
        }
    }
    return false;
}

// Whether a cell a round's loading wrote holds STP.
bool may_hold_store(const Program& program, int32_t cleared_from) {
    return any_loaded_cell(program, cleared_from, [](const CoreCell& cell) {
        return (kTieBits[cell.instruction] & TIE_STORES) != 0;
    });
}

// Whether every cell a round's loading wrote fits a CompactCell.
bool loaded_cells_fit(Program& program, int32_t cleared_from) {
    return !any_loaded_cell(program, cleared_from,
                            [](const CoreCell& cell) { return !compact_fits(cell); });
}

}  // namespace

void load_fast_core(Program& program, int32_t cleared_from) {
    BattleState& battle = program.battle;
    const int32_t size = program.settings.core_size;
    if (cleared_from < 0) cleared_from = 0;
    if (cleared_from > size) cleared_from = size;
    battle.store_possible = may_hold_store(program, cleared_from);
    battle.killer_found_at = 0;
    battle.store_found_at = 0;
    if (compact_allowed(program) && loaded_cells_fit(program, cleared_from)) {
        if (CompactCell* cells = compact_core(program)) {
            const uint16_t* units = compact_handler_units();
            load_cells(program, cleared_from, cells,
                       [&](const CoreCell& cell) { return compact_cell(cell, units); });
            battle.fast_layout = FastLayout::Compact;
            battle.fast_core_state = FastCoreState::InStep;
            return;
        }
    }
    FastCell* cells = wide_core(program);
    if (!cells) {
        battle.fast_core_state = FastCoreState::Stale;
        return;
    }
    const auto& offsets = handler_offsets();
    load_cells(program, cleared_from, cells,
               [&](const CoreCell& cell) { return fast_cell(cell, offsets); });
    battle.fast_layout = FastLayout::Wide;
    battle.fast_core_state = FastCoreState::InStep;
}

void sync_core(Program& program) {
    BattleState& battle = program.battle;
    if (battle.fast_core_state != FastCoreState::Ahead || !battle.core) return;
    CoreCell* core = battle.core.get();
    if (battle.fast_layout == FastLayout::Compact) {
        const CompactCell* cells = battle.compact_core;
        for (int32_t a = 0; a < battle.compact_core_size; ++a) store_cell(core[a], cells[a]);
    } else {
        const FastCell* cells = battle.fast_core;
        for (int32_t a = 0; a < battle.fast_core_size; ++a) store_cell(core[a], cells[a]);
    }
    battle.fast_core_state = FastCoreState::InStep;
}

EngineStop run_cycles(Program& program) {
#ifndef SERVER_BUILD
    if (program.run.debug_state != DEBUG_OFF) return run_stepping(program, false, nullptr);
#endif
    EngineStop stop;
    if (run_fast(program, stop)) return stop;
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
