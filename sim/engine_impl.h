// The execution engine's building blocks, shared by its loops (execute.cpp)
// and by the files that instantiate its handlers (handlers_*.cpp):
//
// - the dispatch key of a cell: a family is an (opcode, modifier) pair with a
//   behaviour of its own (CMP shares SEQ's, ADD.I shares ADD.F's, JMZ.BA
//   shares JMZ.A's, every code without meaning shares NOP's), and the key is
//   family * 64 + A-mode * 8 + B-mode;
// - FastCell conversion and the engine's view of the queues;
// - operand evaluation and the operation of every family, written as
//   templates over the cell type (FastCell for the fast loop, CoreCell for
//   the stepping loop), so that both loops share the semantics;
// - the handler interface of the fast loop.
// Internal to sim/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/program.h"
#include "sim/sim_detail.h"

#define SIM_INLINE [[gnu::always_inline]] inline

namespace sim_engine {

using namespace sim_detail;

// Mode indices, in the order of MODE_CHARACTERS.
enum : int {
    M_IMMEDIATE,
    M_DIRECT,
    M_B_INDIRECT,
    M_B_PREDEC,
    M_B_POSTINC,
    M_A_INDIRECT,
    M_A_PREDEC,
    M_A_POSTINC,
};

// A mode byte's index; bytes other than the eight codes behave as the
// common helpers define (mode_kind).
constexpr std::array<uint8_t, 256> make_mode_index() {
    std::array<uint8_t, 256> index{};
    for (int m = 0; m < 256; ++m) {
        const bool a_field = (m & MODE_A_FIELD) != 0;
        switch (m & 0x7f) {
            case 0: index[m] = M_IMMEDIATE; break;
            case 2: index[m] = a_field ? M_A_INDIRECT : M_B_INDIRECT; break;
            case 3: index[m] = a_field ? M_A_PREDEC : M_B_PREDEC; break;
            case 4: index[m] = a_field ? M_A_POSTINC : M_B_POSTINC; break;
            default: index[m] = M_DIRECT; break;
        }
    }
    return index;
}
inline constexpr std::array<uint8_t, 256> kModeIndex = make_mode_index();

// The modifier that stands for all modifiers with the same behaviour.
constexpr int canonical_modifier(int opcode, int modifier) {
    switch (opcode) {
        case OP_MOV:
        case OP_SEQ:
        case OP_SNE: return modifier;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_SLT: return modifier == MOD_I ? MOD_F : modifier;
        case OP_JMZ:
        case OP_JMN:
        case OP_DJN:
            return modifier == MOD_A || modifier == MOD_BA   ? MOD_A
                   : modifier == MOD_B || modifier == MOD_AB ? MOD_B
                                                             : MOD_F;
        case OP_LDP:
        case OP_STP:
            return modifier == MOD_A || modifier == MOD_AB || modifier == MOD_BA ? modifier : MOD_B;
        default: return MOD_F;  // SPL, DAT, JMP, NOP: the modifier plays no part
    }
}

struct Family {
    uint8_t opcode;
    uint8_t modifier;
};

inline constexpr int FAMILY_COUNT = 78;

struct FamilyTables {
    std::array<Family, FAMILY_COUNT> families{};
    std::array<uint8_t, 256> family_of_code{};
    int count = 0;
};

// Numbers the families in code order and maps every code byte to one; codes
// without meaning map to NOP's family.
constexpr FamilyTables make_family_tables() {
    FamilyTables t{};
    auto family_of = [&](int opcode, int modifier) {
        for (int f = 0; f < t.count; ++f)
            if (t.families[f].opcode == opcode && t.families[f].modifier == modifier) return f;
        t.families[t.count] = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(modifier)};
        return t.count++;
    };
    const int nop = family_of(OP_NOP, MOD_F);
    for (int code = 0; code < 256; ++code) {
        const int opcode = opcode_of(code);
        const int modifier = modifier_of(code);
        if (code > LAST_INSTRUCTION || modifier == MOD_NONE) {
            t.family_of_code[code] = static_cast<uint8_t>(nop);
            continue;
        }
        const int behaves_as = opcode == OP_CMP ? OP_SEQ : opcode;
        t.family_of_code[code] =
            static_cast<uint8_t>(family_of(behaves_as, canonical_modifier(behaves_as, modifier)));
    }
    return t;
}
inline constexpr FamilyTables kFamilyTables = make_family_tables();
static_assert(kFamilyTables.count == FAMILY_COUNT, "the switch below lists FAMILY_COUNT families");

// The dispatch key of a cell: family * 64 + A-mode * 8 + B-mode.
constexpr std::array<uint16_t, 256> make_code_keys() {
    std::array<uint16_t, 256> keys{};
    for (int code = 0; code < 256; ++code)
        keys[code] = static_cast<uint16_t>(kFamilyTables.family_of_code[code] * 64);
    return keys;
}
inline constexpr std::array<uint16_t, 256> kCodeKey = make_code_keys();
constexpr std::array<uint8_t, 256> make_mode_keys(int scale) {
    std::array<uint8_t, 256> keys{};
    for (int m = 0; m < 256; ++m) keys[m] = static_cast<uint8_t>(kModeIndex[m] * scale);
    return keys;
}
inline constexpr std::array<uint8_t, 256> kAModeKey = make_mode_keys(8);
inline constexpr std::array<uint8_t, 256> kBModeKey = make_mode_keys(1);

// Bytes 8..11 of a cell (instruction, a_mode, b_mode, trace) as one word.
static_assert(offsetof(CoreCell, instruction) == 8 && offsetof(CoreCell, trace) == 11 &&
              sizeof(CoreCell) == 12);
static_assert(sizeof(FastCell) == 16);
inline constexpr uint32_t INSTRUCTION_BYTES = 0x00ffffff;  // instruction and modes, not trace
inline constexpr uint32_t TRACE_BYTE = 0xff000000;

SIM_INLINE uint32_t word_of(const CoreCell& cell) {
    uint32_t word;
    std::memcpy(&word, &cell.instruction, sizeof word);
    return word;
}
SIM_INLINE uint32_t word_of(const FastCell& cell) {
    return cell.word;
}

SIM_INLINE uint16_t key_of_word(uint32_t word) {
    return static_cast<uint16_t>(kCodeKey[word & 0xff] + kAModeKey[(word >> 8) & 0xff] +
                                 kBModeKey[(word >> 16) & 0xff]);
}
SIM_INLINE uint16_t key_of(const CoreCell& cell) {
    return key_of_word(word_of(cell));
}

// The offset of every key's handler (execute.cpp).
const std::array<uint32_t, FAMILY_COUNT * 64>& handler_offsets();
inline FastCell fast_cell(const CoreCell& cell,
                          const std::array<uint32_t, FAMILY_COUNT * 64>& offsets) {
    const uint32_t word = word_of(cell);
    return {cell.a_value, cell.b_value, word, offsets[key_of_word(word)]};
}
SIM_INLINE void store_cell(CoreCell& cell, const FastCell& fast) {
    cell.a_value = fast.a_value;
    cell.b_value = fast.b_value;
    std::memcpy(&cell.instruction, &fast.word, sizeof fast.word);
}

// MOV.I's copy of instruction and modes, and of the trace flag when
// `carried` includes it (moveable); a FastCell's key goes along.
SIM_INLINE void copy_instruction(CoreCell& t, const CoreCell& s, uint32_t carried) {
    const uint32_t word = (word_of(s) & carried) | (word_of(t) & ~carried);
    std::memcpy(&t.instruction, &word, sizeof word);
}
SIM_INLINE void copy_instruction(FastCell& t, const FastCell& s, uint32_t carried) {
    if (carried == ~0u) {
        t.word = s.word;
    } else {
        t.word = (s.word & carried) | (t.word & ~carried);
    }
    t.key = s.key;
}

// One warrior's queue while an engine runs (positions as pointers into the
// shared buffer), and its successor in the circle.
struct QueueState {
    int32_t* read;
    int32_t* write;
    int32_t count;
    int32_t warrior;  // table index
    QueueState* next;
};

// An engine's state, shared by its loop and every handler. Cell is FastCell
// for the fast loop and CoreCell for the stepping loop.
template <class Cell>
struct Engine {
    Cell* core;
    int32_t* queue_begin;
    int32_t* queue_end;
    int32_t size;  // core_size
    int32_t max_processes;
    uint32_t carried;  // bytes of its instruction word MOV.I carries (trace only if moveable)
    Program* program;
    // Where the handlers stopped: the queue, the chunk left and the pc.
    QueueState* stop_queue;
    int32_t chunk_left;
    int32_t stop_pc;
    QueueState q[MAX_WARRIORS];
};

template <class Cell>
SIM_INLINE int32_t take(const Engine<Cell>& e, QueueState& q) {
    int32_t* read = q.read;
    const int32_t address = *read++;
    q.read = read == e.queue_end ? e.queue_begin : read;
    return address;
}

template <class Cell>
SIM_INLINE void append(Engine<Cell>& e, QueueState& q, int32_t address) {
    int32_t* write = q.write;
    *write++ = address;
    q.write = write == e.queue_end ? e.queue_begin : write;
}

// A non-immediate operand from its intermediate address p = pc + field.
template <int M, class Cell>
SIM_INLINE void resolve(Cell* core, int32_t size, int32_t p, int32_t& pointer, int32_t& a_number,
                        int32_t& b_number) {
    if constexpr (M == M_DIRECT) {
        pointer = p;
        a_number = core[p].a_value;
        b_number = core[p].b_value;
    } else {
        constexpr bool a_field = M >= M_A_INDIRECT;
        constexpr bool pre = M == M_B_PREDEC || M == M_A_PREDEC;
        constexpr bool post = M == M_B_POSTINC || M == M_A_POSTINC;
        int32_t& field = a_field ? core[p].a_value : core[p].b_value;
        int32_t f = field;
        if constexpr (pre) {
            f = decrement(f, size);
            field = f;
        }
        pointer = add_mod(p, f, size);
        a_number = core[pointer].a_value;
        b_number = core[pointer].b_value;
        // The increment of the value read above, stored after the numbers
        // were taken: a pointer field of 0 yields the numbers from before.
        if constexpr (post) field = increment(f, size);
    }
}

template <int opcode>
SIM_INLINE int32_t arithmetic(int32_t b, int32_t a, int32_t size) {
    if constexpr (opcode == OP_ADD)
        return add_mod(b, a, size);
    else if constexpr (opcode == OP_SUB)
        return sub_mod(b, a, size);
    else
        return mul_mod(b, a, size);
}

// Writes dividend / divisor (or %) into field; true for a zero divisor,
// which writes nothing.
template <int opcode>
SIM_INLINE bool divide_into(int32_t& field, int32_t dividend, int32_t divisor) {
    if (divisor == 0) return true;
    field = opcode == OP_DIV ? dividend / divisor : dividend % divisor;
    return false;
}

// P-space instructions are rare: out of line, modifier at run time.
[[gnu::noinline]] inline void load_pspace(Program& program, int w, int32_t& t_a, int32_t& t_b,
                                          int modifier, int32_t aa, int32_t ab) {
    const Warrior& warrior = program.warriors[w];
    const int32_t* cells = pspace_cells(program, warrior);
    const int32_t pspace_size = program.settings.pspace_size;
    const int32_t size = program.settings.core_size;
    switch (modifier) {
        case MOD_A: t_a = pspace_load(warrior, cells, aa, pspace_size, size); break;
        case MOD_AB: t_b = pspace_load(warrior, cells, aa, pspace_size, size); break;
        case MOD_BA: t_a = pspace_load(warrior, cells, ab, pspace_size, size); break;
        default: t_b = pspace_load(warrior, cells, ab, pspace_size, size); break;
    }
}
[[gnu::noinline]] inline void store_pspace(Program& program, int w, int modifier, int32_t aa,
                                           int32_t ab, int32_t ba, int32_t bb) {
    Warrior& warrior = program.warriors[w];
    int32_t* cells = pspace_cells(program, warrior);
    const int32_t pspace_size = program.settings.pspace_size;
    switch (modifier) {
        case MOD_A: pspace_store(warrior, cells, ba, aa, pspace_size); break;
        case MOD_AB: pspace_store(warrior, cells, bb, aa, pspace_size); break;
        case MOD_BA: pspace_store(warrior, cells, ba, ab, pspace_size); break;
        default: pspace_store(warrior, cells, bb, ab, pspace_size); break;
    }
}

// Both operands of an instruction at pc with A-mode AM and B-mode BM, whose
// numbers as fetched are ir_a and ir_b: the A-operand completely, then the
// B-operand against the core as the A-operand left it.
struct Operands {
    int32_t a_pointer, aa, ab;
    int32_t b_pointer, ba, bb;
};

template <int AM, int BM, class Cell>
SIM_INLINE void evaluate_operands(const Engine<Cell>& e, int32_t pc, int32_t ir_a, int32_t ir_b,
                                  Operands& o) {
    Cell* const core = e.core;
    const int32_t size = e.size;
    if constexpr (AM == M_IMMEDIATE) {
        o.a_pointer = pc;
        o.aa = ir_a;
        o.ab = ir_b;
    } else {
        resolve<AM>(core, size, add_mod(pc, ir_a, size), o.a_pointer, o.aa, o.ab);
    }
    o.ba = ir_a;
    o.bb = ir_b;
    if constexpr (BM == M_IMMEDIATE)
        o.b_pointer = pc;
    else
        resolve<BM>(core, size, add_mod(pc, ir_b, size), o.b_pointer, o.ba, o.bb);
}

// Carries out an instruction of family F at pc. Appends the continuation,
// or lowers the process count and returns true when the process dies.
template <int F, class Cell>
SIM_INLINE bool perform(Engine<Cell>& e, QueueState& q, int32_t pc, const Operands& o) {
    constexpr int op = kFamilyTables.families[F].opcode;
    constexpr int mod = kFamilyTables.families[F].modifier;
    Cell* const core = e.core;
    const int32_t size = e.size;
    const int32_t a_pointer = o.a_pointer, aa = o.aa, ab = o.ab;
    const int32_t b_pointer = o.b_pointer, ba = o.ba, bb = o.bb;

    const int32_t next = next_address(pc, size);
    if constexpr (op == OP_MOV) {
        Cell& t = core[b_pointer];
        if constexpr (mod == MOD_A) {
            t.a_value = aa;
        } else if constexpr (mod == MOD_B) {
            t.b_value = ab;
        } else if constexpr (mod == MOD_AB) {
            t.b_value = aa;
        } else if constexpr (mod == MOD_BA) {
            t.a_value = ab;
        } else if constexpr (mod == MOD_F) {
            t.a_value = aa;
            t.b_value = ab;
        } else if constexpr (mod == MOD_X) {
            t.b_value = aa;
            t.a_value = ab;
        } else {
            copy_instruction(t, core[a_pointer], e.carried);
            t.a_value = aa;
            t.b_value = ab;
        }
        append(e, q, next);
        return false;
    } else if constexpr (op == OP_ADD || op == OP_SUB || op == OP_MUL) {
        Cell& t = core[b_pointer];
        if constexpr (mod == MOD_A) {
            t.a_value = arithmetic<op>(ba, aa, size);
        } else if constexpr (mod == MOD_B) {
            t.b_value = arithmetic<op>(bb, ab, size);
        } else if constexpr (mod == MOD_AB) {
            t.b_value = arithmetic<op>(bb, aa, size);
        } else if constexpr (mod == MOD_BA) {
            t.a_value = arithmetic<op>(ba, ab, size);
        } else if constexpr (mod == MOD_F) {
            t.a_value = arithmetic<op>(ba, aa, size);
            t.b_value = arithmetic<op>(bb, ab, size);
        } else {
            t.a_value = arithmetic<op>(ba, ab, size);
            t.b_value = arithmetic<op>(bb, aa, size);
        }
        append(e, q, next);
        return false;
    } else if constexpr (op == OP_DIV || op == OP_MOD) {
        Cell& t = core[b_pointer];
        bool zero;
        if constexpr (mod == MOD_A) {
            zero = divide_into<op>(t.a_value, ba, aa);
        } else if constexpr (mod == MOD_B) {
            zero = divide_into<op>(t.b_value, bb, ab);
        } else if constexpr (mod == MOD_AB) {
            zero = divide_into<op>(t.b_value, bb, aa);
        } else if constexpr (mod == MOD_BA) {
            zero = divide_into<op>(t.a_value, ba, ab);
        } else if constexpr (mod == MOD_F) {
            zero = divide_into<op>(t.a_value, ba, aa);
            zero |= divide_into<op>(t.b_value, bb, ab);
        } else {
            zero = divide_into<op>(t.a_value, ba, ab);
            zero |= divide_into<op>(t.b_value, bb, aa);
        }
        if (zero) {
            --q.count;
            return true;
        }
        append(e, q, next);
        return false;
    } else if constexpr (op == OP_JMZ || op == OP_JMN) {
        bool zero;
        if constexpr (mod == MOD_A)
            zero = op == OP_JMZ ? ba == 0 : ba != 0;
        else if constexpr (mod == MOD_B)
            zero = op == OP_JMZ ? bb == 0 : bb != 0;
        else
            zero = op == OP_JMZ ? (ba | bb) == 0 : (ba | bb) != 0;
        append(e, q, zero ? a_pointer : next);
        return false;
    } else if constexpr (op == OP_DJN) {
        Cell& t = core[b_pointer];
        bool jump;
        if constexpr (mod == MOD_A) {
            t.a_value = decrement(t.a_value, size);
            jump = ba != 1;
        } else if constexpr (mod == MOD_B) {
            t.b_value = decrement(t.b_value, size);
            jump = bb != 1;
        } else {
            t.b_value = decrement(t.b_value, size);
            t.a_value = decrement(t.a_value, size);
            jump = ba != 1 || bb != 1;
        }
        append(e, q, jump ? a_pointer : next);
        return false;
    } else if constexpr (op == OP_SEQ || op == OP_SNE) {
        bool equal;
        if constexpr (mod == MOD_A)
            equal = aa == ba;
        else if constexpr (mod == MOD_B)
            equal = ab == bb;
        else if constexpr (mod == MOD_AB)
            equal = aa == bb;
        else if constexpr (mod == MOD_BA)
            equal = ab == ba;
        else if constexpr (mod == MOD_F)
            equal = aa == ba && ab == bb;
        else if constexpr (mod == MOD_X)
            equal = aa == bb && ab == ba;
        else
            equal =
                ((word_of(core[a_pointer]) ^ word_of(core[b_pointer])) & INSTRUCTION_BYTES) == 0 &&
                aa == ba && ab == bb;
        const bool skip = op == OP_SEQ ? equal : !equal;
        append(e, q, skip ? next_address(next, size) : next);
        return false;
    } else if constexpr (op == OP_SLT) {
        bool less;
        if constexpr (mod == MOD_A)
            less = aa < ba;
        else if constexpr (mod == MOD_B)
            less = ab < bb;
        else if constexpr (mod == MOD_AB)
            less = aa < bb;
        else if constexpr (mod == MOD_BA)
            less = ab < ba;
        else if constexpr (mod == MOD_F)
            less = aa < ba && ab < bb;
        else
            less = aa < bb && ab < ba;
        append(e, q, less ? next_address(next, size) : next);
        return false;
    } else if constexpr (op == OP_SPL) {
        append(e, q, next);
        if (q.count < e.max_processes) {
            ++q.count;
            append(e, q, a_pointer);
        }
        return false;
    } else if constexpr (op == OP_DAT) {
        --q.count;
        return true;
    } else if constexpr (op == OP_JMP) {
        append(e, q, a_pointer);
        return false;
    } else if constexpr (op == OP_LDP) {
        load_pspace(*e.program, q.warrior, core[b_pointer].a_value, core[b_pointer].b_value, mod,
                    aa, ab);
        append(e, q, next);
        return false;
    } else if constexpr (op == OP_STP) {
        store_pspace(*e.program, q.warrior, mod, aa, ab, ba, bb);
        append(e, q, next);
        return false;
    } else {
        static_assert(op == OP_NOP);
        append(e, q, next);
        return false;
    }
}

// Why the fast handlers handed control back to their loop.
enum class Exit { ChunkDone, LastProcessDied };

using FastEngine = Engine<FastCell>;
inline constexpr int HANDLER_COUNT = FAMILY_COUNT * 64;
using Handler = Exit (*)(FastEngine&, int32_t pc, QueueState& q, QueueState& next, int32_t chunk,
                         uint64_t numbers);

// A cell's two numbers in one register (A-number in the low half).
SIM_INLINE uint64_t numbers_of(const FastCell& cell) {
    uint64_t numbers;
    std::memcpy(&numbers, &cell.a_value, sizeof numbers);
    return numbers;
}
SIM_INLINE int32_t a_number_of(uint64_t numbers) {
    return static_cast<int32_t>(numbers);
}
SIM_INLINE int32_t b_number_of(uint64_t numbers) {
    return static_cast<int32_t>(numbers >> 32);
}

// The handler of key K for the process of q at pc (engine_handlers.h; each
// is instantiated in one of handlers_*.cpp).
template <int K>
Exit handler(FastEngine& e, int32_t pc, QueueState& q, QueueState& next, int32_t chunk,
             uint64_t numbers);

// A FastCell's `key` holds its handler's address as an offset from
// handler<0>'s, which saves a table lookup on every dispatch.
SIM_INLINE Handler handler_at(uint32_t offset) {
    return reinterpret_cast<Handler>(reinterpret_cast<uintptr_t>(&handler<0>) +
                                     static_cast<uintptr_t>(static_cast<int32_t>(offset)));
}

}  // namespace sim_engine
