// Execution of one instruction for one process, written to follow the
// instruction semantics table by table: take the address from the warrior's
// queue, copy the cell into the instruction register, evaluate the A-operand
// and then the B-operand with their side effects, carry out the operation the
// instruction byte selects, and append the continuation to the queue.
#include "sim/execute.h"

#include "sim/sim_detail.h"

namespace {

using namespace sim_detail;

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
