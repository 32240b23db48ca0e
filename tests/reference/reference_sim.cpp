// The reference interpreter: the instruction semantics and the round loop
// transcribed table by table, with nothing done for speed. Tests and the
// benchmark compare the production path against it; its helpers are its own
// copies so that a fault in the production ones cannot hide in both.
#include "tests/reference/reference_sim.h"

#include <cstdint>
#include <string>

#include "sim/battle.h"

namespace reference {
namespace {

// x + y folded into 0 .. size - 1; both lie in that range already.
int32_t add_mod(int32_t x, int32_t y, int32_t size) {
    const int32_t sum = x + y;
    return sum >= size ? sum - size : sum;
}
int32_t sub_mod(int32_t x, int32_t y, int32_t size) {
    const int32_t difference = x - y;
    return difference < 0 ? difference + size : difference;
}
// The exact product (up to 2^60) reduced modulo the core size.
int32_t mul_mod(int32_t x, int32_t y, int32_t size) {
    return static_cast<int32_t>(int64_t{x} * y % size);
}
int32_t decrement(int32_t d, int32_t size) {
    return d == 0 ? size - 1 : d - 1;
}
int32_t increment(int32_t d, int32_t size) {
    return d + 1 == size ? 0 : d + 1;
}
// The address after pc, also in a core of a single cell.
int32_t next_address(int32_t pc, int32_t size) {
    return pc + 1 >= size ? 0 : pc + 1;
}

// Any value folded into 0 .. size - 1.
int32_t fold(int64_t value, int32_t size) {
    const int64_t r = value % size;
    return static_cast<int32_t>(r < 0 ? r + size : r);
}

// What a mode byte does. Bit 7 selects the A-number as pointer field of the
// indirect modes; the low bits give the behaviour. The assembler and the
// debugger only store the eight defined codes; any other byte behaves as
// direct so that no operand can reach outside the core.
enum class ModeKind : uint8_t { Immediate, Direct, Indirect, PreDecrement, PostIncrement };
ModeKind mode_kind(uint8_t mode) {
    switch (mode & 0x7f) {
        case 0: return ModeKind::Immediate;
        case 2: return ModeKind::Indirect;
        case 3: return ModeKind::PreDecrement;
        case 4: return ModeKind::PostIncrement;
        default: return ModeKind::Direct;
    }
}
bool uses_a_field(uint8_t mode) {
    return (mode & MODE_A_FIELD) != 0;
}

// The battle's shared circular queue buffer, seen through one warrior's
// read and write positions.
struct QueueRing {
    int32_t* buffer;
    int64_t size;

    int32_t take(ProcessQueue& queue) const {
        const int32_t address = buffer[queue.read];
        if (++queue.read >= size) queue.read = 0;
        return address;
    }
    void append(ProcessQueue& queue, int32_t address) const {
        buffer[queue.write] = address;
        if (++queue.write >= size) queue.write = 0;
    }
};

// The warrior's shared P-space array, or null when it has none (only when a
// caller skipped battle set-up).
int32_t* pspace_cells(Program& program, const Warrior& warrior) {
    const int32_t index = warrior.pspace_index;
    if (index < 0 || index >= MAX_WARRIORS) return nullptr;
    auto& array = program.pspace.arrays[index];
    if (array.size() < static_cast<size_t>(program.settings.pspace_size)) return nullptr;
    return array.data();
}

int32_t pspace_cell_index(int32_t v, int32_t pspace_size) {
    return pspace_size > 1 ? fold(v, pspace_size) : 0;
}

// The value of P-space cell v % pspace_size. It lands in a core number, so it
// is kept in 0 .. core_size - 1 (a last_result equal to a tiny core's size
// would otherwise leave the core).
int32_t pspace_load(const Warrior& warrior, const int32_t* cells, int32_t v, int32_t pspace_size,
                    int32_t core_size) {
    const int32_t index = pspace_cell_index(v, pspace_size);
    const int32_t value = index == 0 ? warrior.last_result : cells ? cells[index] : 0;
    return static_cast<uint32_t>(value) < static_cast<uint32_t>(core_size) ? value
                                                                           : fold(value, core_size);
}

void pspace_store(Warrior& warrior, int32_t* cells, int32_t v, int32_t value, int32_t pspace_size) {
    const int32_t index = pspace_cell_index(v, pspace_size);
    if (index == 0)
        warrior.last_result = value;
    else if (cells)
        cells[index] = value;
}

#ifndef SERVER_BUILD
// The hook before an instruction: when stepping, or at a traced cell while
// the debugger is on at all.
bool wants_debugger_before(const Program& program, const CoreCell& ir) {
    const DebugState state = program.run.debug_state;
    return state == DEBUG_STEP || (state != DEBUG_OFF && (ir.trace & 1) != 0);
}

// Enters the debugger with an empty message and keeps the pc it leaves
// inside the core (a view other than the core's may reduce an address into
// a larger range).
void enter_debugger_before(Program& program) {
    if (!program.enter_debugger) return;
    program.run.debug_state = program.enter_debugger(program, "");
    const int32_t size = program.settings.core_size;
    BattleState& battle = program.battle;
    if (battle.pc < 0 || battle.pc >= size) battle.pc = fold(battle.pc, size);
}
#endif

// What an executed instruction asks for its process.
enum class Outcome { Next, Skip, Jump, Split, Die };

// The registers of one executed instruction.
struct Cycle {
    CoreCell* core;
    int32_t size;  // core_size
    int32_t pc;
    CoreCell ir;
    int32_t a_pointer, aa, ab;  // A-operand: address and its two numbers
    int32_t b_pointer, ba, bb;  // B-operand: address and its two numbers
};

// Follows one operand from its intermediate address p: direct, or indirect
// through the A- or B-number of the cell at p with the optional pre-decrement
// or post-increment of that number.
void resolve(Cycle& c, ModeKind kind, bool a_field, int32_t p, int32_t& pointer, int32_t& a_number,
             int32_t& b_number) {
    CoreCell& intermediate = c.core[p];
    if (kind == ModeKind::Direct) {
        pointer = p;
        a_number = intermediate.a_value;
        b_number = intermediate.b_value;
        return;
    }
    int32_t& field = a_field ? intermediate.a_value : intermediate.b_value;
    int32_t f = field;
    if (kind == ModeKind::PreDecrement) {
        f = decrement(f, c.size);
        field = f;
    }
    pointer = add_mod(p, f, c.size);
    a_number = c.core[pointer].a_value;
    b_number = c.core[pointer].b_value;
    // The increment of the value read above, stored after the numbers were
    // taken: a pointer field of 0 therefore yields the numbers from before.
    if (kind == ModeKind::PostIncrement) field = increment(f, c.size);
}

void evaluate_a_operand(Cycle& c) {
    const ModeKind kind = mode_kind(c.ir.a_mode);
    if (kind == ModeKind::Immediate) {
        c.a_pointer = c.pc;
        c.aa = c.ir.a_value;
        c.ab = c.ir.b_value;
        return;
    }
    resolve(c, kind, uses_a_field(c.ir.a_mode), add_mod(c.pc, c.ir.a_value, c.size), c.a_pointer,
            c.aa, c.ab);
}

// BA and BB already hold the instruction's own numbers, which stand for an
// immediate B-operand.
void evaluate_b_operand(Cycle& c) {
    const ModeKind kind = mode_kind(c.ir.b_mode);
    if (kind == ModeKind::Immediate) {
        c.b_pointer = c.pc;
        return;
    }
    resolve(c, kind, uses_a_field(c.ir.b_mode), add_mod(c.pc, c.ir.b_value, c.size), c.b_pointer,
            c.ba, c.bb);
}

// ADD, SUB and MUL: T := B op A, field by field as the modifier says.
template <int32_t (*op)(int32_t, int32_t, int32_t)>
Outcome arithmetic(Cycle& c, int modifier) {
    CoreCell& t = c.core[c.b_pointer];
    switch (modifier) {
        case MOD_A: t.a_value = op(c.ba, c.aa, c.size); break;
        case MOD_B: t.b_value = op(c.bb, c.ab, c.size); break;
        case MOD_AB: t.b_value = op(c.bb, c.aa, c.size); break;
        case MOD_BA: t.a_value = op(c.ba, c.ab, c.size); break;
        case MOD_F:
        case MOD_I:
            t.a_value = op(c.ba, c.aa, c.size);
            t.b_value = op(c.bb, c.ab, c.size);
            break;
        case MOD_X:
            t.a_value = op(c.ba, c.ab, c.size);
            t.b_value = op(c.bb, c.aa, c.size);
            break;
    }
    return Outcome::Next;
}

// DIV and MOD: a zero divisor writes nothing for its field and kills the
// process; with two fields the other result is still written.
template <bool remainder>
Outcome division(Cycle& c, int modifier) {
    CoreCell& t = c.core[c.b_pointer];
    bool divided_by_zero = false;
    auto divide = [&](int32_t& field, int32_t dividend, int32_t divisor) {
        if (divisor == 0)
            divided_by_zero = true;
        else
            field = remainder ? dividend % divisor : dividend / divisor;
    };
    switch (modifier) {
        case MOD_A: divide(t.a_value, c.ba, c.aa); break;
        case MOD_B: divide(t.b_value, c.bb, c.ab); break;
        case MOD_AB: divide(t.b_value, c.bb, c.aa); break;
        case MOD_BA: divide(t.a_value, c.ba, c.ab); break;
        case MOD_F:
        case MOD_I:
            divide(t.a_value, c.ba, c.aa);
            divide(t.b_value, c.bb, c.ab);
            break;
        case MOD_X:
            divide(t.a_value, c.ba, c.ab);
            divide(t.b_value, c.bb, c.aa);
            break;
    }
    return divided_by_zero ? Outcome::Die : Outcome::Next;
}

Outcome move(Cycle& c, int modifier, bool moveable) {
    CoreCell& t = c.core[c.b_pointer];
    switch (modifier) {
        case MOD_A: t.a_value = c.aa; break;
        case MOD_B: t.b_value = c.ab; break;
        case MOD_AB: t.b_value = c.aa; break;
        case MOD_BA: t.a_value = c.ab; break;
        case MOD_F:
            t.a_value = c.aa;
            t.b_value = c.ab;
            break;
        case MOD_X:
            t.b_value = c.aa;
            t.a_value = c.ab;
            break;
        case MOD_I: {
            // The source cell as it stands now, after both operands.
            const CoreCell& s = c.core[c.a_pointer];
            t.instruction = s.instruction;
            t.a_mode = s.a_mode;
            t.b_mode = s.b_mode;
            if (moveable) t.trace = s.trace;
            t.a_value = c.aa;
            t.b_value = c.ab;
            break;
        }
    }
    return Outcome::Next;
}

// The B-operand's numbers tested by JMZ and JMN, as the modifier selects.
bool b_numbers_zero(const Cycle& c, int modifier) {
    switch (modifier) {
        case MOD_A:
        case MOD_BA: return c.ba == 0;
        case MOD_B:
        case MOD_AB: return c.bb == 0;
        default: return c.ba == 0 && c.bb == 0;
    }
}
bool b_numbers_nonzero(const Cycle& c, int modifier) {
    switch (modifier) {
        case MOD_A:
        case MOD_BA: return c.ba != 0;
        case MOD_B:
        case MOD_AB: return c.bb != 0;
        default: return c.ba != 0 || c.bb != 0;
    }
}

// DJN decrements the number in the core and tests the register value read
// during operand evaluation.
Outcome decrement_jump(Cycle& c, int modifier) {
    CoreCell& t = c.core[c.b_pointer];
    switch (modifier) {
        case MOD_A:
        case MOD_BA:
            t.a_value = decrement(t.a_value, c.size);
            return c.ba != 1 ? Outcome::Jump : Outcome::Next;
        case MOD_B:
        case MOD_AB:
            t.b_value = decrement(t.b_value, c.size);
            return c.bb != 1 ? Outcome::Jump : Outcome::Next;
        default:
            t.b_value = decrement(t.b_value, c.size);
            t.a_value = decrement(t.a_value, c.size);
            return c.ba != 1 || c.bb != 1 ? Outcome::Jump : Outcome::Next;
    }
}

bool same_instruction(const CoreCell& s, const CoreCell& t) {
    return s.instruction == t.instruction && s.a_mode == t.a_mode && s.b_mode == t.b_mode;
}

// CMP and SEQ: whether A equals B as the modifier compares them.
bool operands_equal(const Cycle& c, int modifier) {
    switch (modifier) {
        case MOD_A: return c.aa == c.ba;
        case MOD_B: return c.ab == c.bb;
        case MOD_AB: return c.aa == c.bb;
        case MOD_BA: return c.ab == c.ba;
        case MOD_F: return c.aa == c.ba && c.ab == c.bb;
        case MOD_X: return c.aa == c.bb && c.ab == c.ba;
        default:
            return same_instruction(c.core[c.a_pointer], c.core[c.b_pointer]) && c.aa == c.ba &&
                   c.ab == c.bb;
    }
}

bool operands_less(const Cycle& c, int modifier) {
    switch (modifier) {
        case MOD_A: return c.aa < c.ba;
        case MOD_B: return c.ab < c.bb;
        case MOD_AB: return c.aa < c.bb;
        case MOD_BA: return c.ab < c.ba;
        case MOD_X: return c.aa < c.bb && c.ab < c.ba;
        default: return c.aa < c.ba && c.ab < c.bb;
    }
}

Outcome load_pspace(Program& program, Warrior& warrior, Cycle& c, int modifier) {
    CoreCell& t = c.core[c.b_pointer];
    const int32_t size = program.settings.pspace_size;
    const int32_t* cells = pspace_cells(program, warrior);
    switch (modifier) {
        case MOD_A: t.a_value = pspace_load(warrior, cells, c.aa, size, c.size); break;
        case MOD_AB: t.b_value = pspace_load(warrior, cells, c.aa, size, c.size); break;
        case MOD_BA: t.a_value = pspace_load(warrior, cells, c.ab, size, c.size); break;
        default: t.b_value = pspace_load(warrior, cells, c.ab, size, c.size); break;
    }
    return Outcome::Next;
}

Outcome store_pspace(Program& program, Warrior& warrior, Cycle& c, int modifier) {
    const int32_t size = program.settings.pspace_size;
    int32_t* cells = pspace_cells(program, warrior);
    switch (modifier) {
        case MOD_A: pspace_store(warrior, cells, c.ba, c.aa, size); break;
        case MOD_AB: pspace_store(warrior, cells, c.bb, c.aa, size); break;
        case MOD_BA: pspace_store(warrior, cells, c.ba, c.ab, size); break;
        default: pspace_store(warrior, cells, c.bb, c.ab, size); break;
    }
    return Outcome::Next;
}

// The operation of the instruction byte. Codes without meaning (modifier
// index 7, codes above STP.I, NOP) only continue.
Outcome perform(Program& program, Warrior& warrior, Cycle& c) {
    const InstructionCode code = c.ir.instruction;
    const int modifier = modifier_of(code);
    if (code > LAST_INSTRUCTION || modifier == MOD_NONE) return Outcome::Next;
    switch (opcode_of(code)) {
        case OP_MOV: return move(c, modifier, program.run.moveable);
        case OP_ADD: return arithmetic<add_mod>(c, modifier);
        case OP_SUB: return arithmetic<sub_mod>(c, modifier);
        case OP_MUL: return arithmetic<mul_mod>(c, modifier);
        case OP_DIV: return division<false>(c, modifier);
        case OP_MOD: return division<true>(c, modifier);
        case OP_JMZ: return b_numbers_zero(c, modifier) ? Outcome::Jump : Outcome::Next;
        case OP_JMN: return b_numbers_nonzero(c, modifier) ? Outcome::Jump : Outcome::Next;
        case OP_DJN: return decrement_jump(c, modifier);
        case OP_CMP:
        case OP_SEQ: return operands_equal(c, modifier) ? Outcome::Skip : Outcome::Next;
        case OP_SNE: return operands_equal(c, modifier) ? Outcome::Next : Outcome::Skip;
        case OP_SLT: return operands_less(c, modifier) ? Outcome::Skip : Outcome::Next;
        case OP_SPL: return Outcome::Split;
        case OP_DAT: return Outcome::Die;
        case OP_JMP: return Outcome::Jump;
        case OP_LDP: return load_pspace(program, warrior, c, modifier);
        case OP_STP: return store_pspace(program, warrior, c, modifier);
        default: return Outcome::Next;
    }
}

#ifndef SERVER_BUILD
void enter_debugger(Program& program, const std::string& message) {
    if (program.enter_debugger)
        program.run.debug_state = program.enter_debugger(program, message.c_str());
}
#endif

bool last_process_died(Program& program, int w) {
    BattleState& battle = program.battle;
    auto& warriors = program.warriors;
    Warrior& dead = warriors[w];
    ++dead.results[battle.alive + program.settings.warrior_count - 2];
    // The dead warrior's share of what is left goes with it; cycles_run keeps
    // only the cycles actually executed.
    const int64_t share = (battle.budget - 1) / battle.alive;
    battle.budget = (battle.budget - 1) - share;
    battle.cycles_run -= share;
    --battle.alive;
    if (battle.alive <= 1) return true;

#ifndef SERVER_BUILD
    if (program.run.debug_state == DEBUG_GO) {
        const int64_t before = battle.budget;
        enter_debugger(program,
                       "Warrior " + std::to_string(w) + ": " + dead.name + " terminated\n");
        battle.cycles_run += battle.budget - before;
    }
#endif

    warriors[battle.previous].next = dead.next;
    battle.current = dead.next;
    --battle.budget;
    --battle.cycles_run;
    return battle.budget <= 0;
}

}  // namespace

bool execute_one(Program& program, int w) {
    BattleState& battle = program.battle;
    Warrior& warrior = program.warriors[w];
    QueueRing ring{battle.queue_buffer.get(), battle.queue_size};

    Cycle c;
    c.core = battle.core.get();
    c.size = program.settings.core_size;
    c.pc = ring.take(warrior.queue);
    c.ir = c.core[c.pc];
    battle.pc = c.pc;

#ifndef SERVER_BUILD
    if (wants_debugger_before(program, c.ir)) {
        enter_debugger_before(program);
        if (battle.pc != c.pc) {
            c.pc = battle.pc;
            c.ir = c.core[c.pc];
        }
    }
#endif

    c.ba = c.ir.a_value;
    c.bb = c.ir.b_value;
    evaluate_a_operand(c);
    evaluate_b_operand(c);

    switch (perform(program, warrior, c)) {
        case Outcome::Next: ring.append(warrior.queue, next_address(c.pc, c.size)); break;
        case Outcome::Skip:
            ring.append(warrior.queue, next_address(next_address(c.pc, c.size), c.size));
            break;
        case Outcome::Jump: ring.append(warrior.queue, c.a_pointer); break;
        case Outcome::Split:
            ring.append(warrior.queue, next_address(c.pc, c.size));
            if (warrior.queue.count < program.settings.max_processes) {
                ++warrior.queue.count;
                ring.append(warrior.queue, c.a_pointer);
            }
            break;
        case Outcome::Die: --warrior.queue.count; return true;
    }
    return false;
}

void play_round(Program& program) {
    BattleState& battle = program.battle;
    auto& warriors = program.warriors;
    prepare_round(program);
    for (;;) {
        const int w = battle.current;
        if (!reference::execute_one(program, w) || warriors[w].queue.count > 0) {
            --battle.budget;
            battle.previous = w;
            battle.current = warriors[w].next;
            if (battle.budget <= 0) break;
        } else if (last_process_died(program, w)) {
            end_round(program, w);
            return;
        }
    }
    end_round(program, -1);
}

void run_battle(Program& program) {
    if (program.settings.warrior_count < 1) return;
    begin_battle(program);
    while (program.battle.round <= program.settings.rounds) reference::play_round(program);
    end_battle(program);
}

}  // namespace reference
