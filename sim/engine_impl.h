// The execution engine's building blocks, shared by its loops (execute.cpp)
// and by the files that instantiate its handlers (handlers_*.cpp):
//
// - the dispatch key of a cell: a family is an (opcode, modifier) pair with a
//   behaviour of its own (CMP shares SEQ's, ADD.I shares ADD.F's, JMZ.BA
//   shares JMZ.A's, every code without meaning shares NOP's), and the key is
//   family * 64 + A-mode * 8 + B-mode;
// - FastCell and CompactCell conversion and the engine's view of the queues;
// - operand evaluation and the operation of every family, written as
//   templates over the cell type (FastCell or CompactCell for the fast loop,
//   CoreCell for the stepping loop), so that all loops share the semantics;
// - the handler interface of the fast loop.
// Internal to sim/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// CompactCells: cores up to this size, and the tag of a cell.
inline constexpr int32_t COMPACT_CORE_LIMIT = 1 << 16;
inline constexpr uint16_t TAG_INSTRUCTION_BITS = 0x3fff;  // instruction and modes, not trace
inline constexpr uint8_t kModeCodes[8] = {MODE_IMMEDIATE, MODE_DIRECT,    MODE_B_INDIRECT,
                                          MODE_B_PREDEC,  MODE_B_POSTINC, MODE_A_INDIRECT,
                                          MODE_A_PREDEC,  MODE_A_POSTINC};
// Whether a CompactCell holds the cell exactly: modes among the eight codes,
// trace 0 or 1.
SIM_INLINE bool compact_fits(const CoreCell& cell) {
    return kModeCodes[kModeIndex[cell.a_mode]] == cell.a_mode &&
           kModeCodes[kModeIndex[cell.b_mode]] == cell.b_mode && cell.trace <= 1;
}
// The CompactCell of a cell that fits, whose numbers lie in 0 .. 65535;
// `units` gives every key's handler (execute.cpp).
SIM_INLINE CompactCell compact_cell(const CoreCell& cell, const uint16_t* units) {
    const unsigned a_index = kModeIndex[cell.a_mode], b_index = kModeIndex[cell.b_mode];
    CompactCell compact;
    compact.a_value = static_cast<decltype(compact.a_value)>(cell.a_value);
    compact.b_value = static_cast<decltype(compact.b_value)>(cell.b_value);
    compact.handler = units[kCodeKey[cell.instruction] + a_index * 8 + b_index];
    compact.tag = static_cast<uint16_t>(cell.instruction | a_index << 8 | b_index << 11 |
                                        unsigned{cell.trace} << 14);
    return compact;
}
SIM_INLINE void store_cell(CoreCell& cell, const CompactCell& compact) {
    cell.a_value = compact.a_value;
    cell.b_value = compact.b_value;
    cell.instruction = static_cast<uint8_t>(compact.tag);
    cell.a_mode = kModeCodes[(compact.tag >> 8) & 7];
    cell.b_mode = kModeCodes[(compact.tag >> 11) & 7];
    cell.trace = static_cast<uint8_t>(compact.tag >> 14);
}

// Whether two cells hold the same instruction and modes (trace aside).
SIM_INLINE bool same_instruction(const CoreCell& s, const CoreCell& t) {
    return ((word_of(s) ^ word_of(t)) & INSTRUCTION_BYTES) == 0;
}
SIM_INLINE bool same_instruction(const FastCell& s, const FastCell& t) {
    return ((s.word ^ t.word) & INSTRUCTION_BYTES) == 0;
}
SIM_INLINE bool same_instruction(const CompactCell& s, const CompactCell& t) {
    return ((s.tag ^ t.tag) & TAG_INSTRUCTION_BITS) == 0;
}

// Addresses and numbers inside the engines: every one lies in
// 0 .. core_size - 1, so unsigned arithmetic folds them with one comparison
// and indexes the core without widening.
using Number = uint32_t;

SIM_INLINE Number wrap_add(Number x, Number y, Number size) {
    const Number sum = x + y;
    return sum >= size ? sum - size : sum;
}
SIM_INLINE Number wrap_sub(Number x, Number y, Number size) {
    return x >= y ? x - y : x - y + size;
}
SIM_INLINE Number wrap_decrement(Number d, Number size) {
    return d == 0 ? size - 1 : d - 1;
}
SIM_INLINE Number wrap_increment(Number d, Number size) {
    return d + 1 == size ? 0 : d + 1;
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
// or CompactCell for the fast loop and CoreCell for the stepping loop. The
// fast loop's copy of the core follows its engine in memory (execute.cpp),
// so that handlers reach the cells from the engine's address with no
// pointer of their own; the stepping loop's core is battle.core.
template <class Cell>
struct Engine {
    Cell* core;  // the stepping loop's; cells() is the copy of the core
    int32_t* queue_begin;
    int32_t* queue_end;
    Number size;  // core_size
    int32_t max_processes;
    uint32_t carried;  // bytes of its instruction word MOV.I carries (trace only if moveable)
    Program* program;
    // The cycles the handlers may still run, and where they stopped: the
    // queue and the pc.
    int32_t chunk_left;
    QueueState* stop_queue;
    Number stop_pc;
    QueueState q[MAX_WARRIORS];

    SIM_INLINE Cell* cells() const;
};

// Where a fast loop's cells begin after its engine (a whole cache line on).
template <class Cell>
inline constexpr size_t kCellsOffset = (sizeof(Engine<Cell>) + 63) / 64 * 64;

template <class Cell>
SIM_INLINE Cell* Engine<Cell>::cells() const {
    if constexpr (std::is_same_v<Cell, CoreCell>)
        return core;
    else
        return reinterpret_cast<Cell*>(reinterpret_cast<uintptr_t>(this) + kCellsOffset<Cell>);
}

template <class Cell>
SIM_INLINE Number take(const Engine<Cell>& e, QueueState& q) {
    int32_t* read = q.read;
    const Number address = static_cast<Number>(*read++);
    q.read = read == e.queue_end ? e.queue_begin : read;
    return address;
}

template <class Cell>
SIM_INLINE void append(Engine<Cell>& e, QueueState& q, Number address) {
    int32_t* write = q.write;
    *write++ = static_cast<int32_t>(address);
    q.write = write == e.queue_end ? e.queue_begin : write;
}

// The process count of a QueueState is kept apart from its positions: the
// operations lower it when a process dies and raise it for a new one.
template <class Cell>
SIM_INLINE bool has_room(const Engine<Cell>& e, const QueueState& q) {
    return q.count < e.max_processes;
}
SIM_INLINE void add_process(QueueState& q) {
    ++q.count;
}
SIM_INLINE void lose_process(QueueState& q) {
    --q.count;
}

// What MOV.I needs of S beside its numbers, in the cell type's own
// encoding: its instruction, modes and trace (and a FastCell's key, a
// CompactCell's handler). For a CompactCell it is the whole cell, numbers
// included, so that MOV.I moves it in one store.
SIM_INLINE uint64_t instruction_of(const CoreCell& cell) {
    return word_of(cell);
}
SIM_INLINE uint64_t instruction_of(const FastCell& cell) {
    return uint64_t{cell.word} | uint64_t{cell.key} << 32;
}
SIM_INLINE uint64_t instruction_of(const CompactCell& cell) {
    uint64_t bits;
    std::memcpy(&bits, &cell, sizeof bits);
    return bits;
}
// A CompactCell's fields from its word (instruction_of).
static_assert(offsetof(CompactCell, a_value) == 0 && offsetof(CompactCell, b_value) == 2 &&
              offsetof(CompactCell, tag) == 6 && sizeof(CompactCell) == 8);
SIM_INLINE Number a_value_of(uint64_t bits) {
    return static_cast<Number>(bits & 0xffff);
}
SIM_INLINE Number b_value_of(uint64_t bits) {
    return static_cast<Number>((bits >> 16) & 0xffff);
}
SIM_INLINE unsigned tag_of(uint64_t bits) {
    return static_cast<unsigned>(bits >> 48);
}

// The numbers of a cell, and (when `instruction` is not null) its
// instruction_of, read together: a CompactCell in one load.
template <class Cell>
SIM_INLINE void read_cell(const Cell& cell, Number& a_number, Number& b_number,
                          uint64_t* instruction) {
    if constexpr (std::is_same_v<Cell, CompactCell>) {
        const uint64_t bits = instruction_of(cell);
        a_number = a_value_of(bits);
        b_number = b_value_of(bits);
        if (instruction) *instruction = bits;
    } else {
        a_number = static_cast<Number>(cell.a_value);
        b_number = static_cast<Number>(cell.b_value);
        if (instruction) *instruction = instruction_of(cell);
    }
}

// A non-immediate operand from its intermediate address p = pc + field;
// `instruction` as read_cell's, for the cell designated as it stood when
// its numbers were read.
template <int M, class Cell>
SIM_INLINE void resolve(Cell* core, Number size, Number p, Number& pointer, Number& a_number,
                        Number& b_number, uint64_t* instruction = nullptr) {
    if constexpr (M == M_DIRECT) {
        pointer = p;
        read_cell(core[p], a_number, b_number, instruction);
    } else {
        constexpr bool a_field = M >= M_A_INDIRECT;
        constexpr bool pre = M == M_B_PREDEC || M == M_A_PREDEC;
        constexpr bool post = M == M_B_POSTINC || M == M_A_POSTINC;
        auto& field = a_field ? core[p].a_value : core[p].b_value;
        Number f = static_cast<Number>(field);
        if constexpr (pre) {
            f = wrap_decrement(f, size);
            field = f;
        }
        pointer = wrap_add(p, f, size);
        read_cell(core[pointer], a_number, b_number, instruction);
        // The increment of the value read above, stored after the numbers
        // were taken: a pointer field of 0 yields the numbers from before.
        if constexpr (post) field = wrap_increment(f, size);
    }
}

// Numbers below 65536 multiply within 32 bits.
template <class Cell>
inline constexpr bool kNarrowNumbers = sizeof(Cell{}.a_value) == 2;

template <int opcode, class Cell>
SIM_INLINE Number arithmetic(Number b, Number a, Number size) {
    if constexpr (opcode == OP_ADD)
        return wrap_add(b, a, size);
    else if constexpr (opcode == OP_SUB)
        return wrap_sub(b, a, size);
    else if constexpr (kNarrowNumbers<Cell>)
        return b * a % size;
    else
        return static_cast<Number>(uint64_t{b} * a % size);
}

// Writes dividend / divisor (or %) into field; true for a zero divisor,
// which writes nothing.
template <int opcode, class Field>
SIM_INLINE bool divide_into(Field& field, Number dividend, Number divisor) {
    if (divisor == 0) return true;
    field = opcode == OP_DIV ? dividend / divisor : dividend % divisor;
    return false;
}

// P-space instructions are rare: out of line, modifier at run time. Each
// file has its own copies (the handlers' files follow other rules for
// registers than the rest).
[[gnu::noinline, maybe_unused]] static void load_pspace(Program& program, int w, int32_t& t_a,
                                                        int32_t& t_b, int modifier, int32_t aa,
                                                        int32_t ab) {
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
[[gnu::noinline, maybe_unused]] static void store_pspace(Program& program, int w, int modifier,
                                                         int32_t aa, int32_t ab, int32_t ba,
                                                         int32_t bb) {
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
    Number a_pointer, aa, ab;
    Number b_pointer, ba, bb;
    // instruction_of(S), read with AA and AB: operand evaluation changes
    // only numbers, so its instruction is S's as it stands after both
    // operands, and a CompactCell's numbers are AA and AB. Only MOV.I uses
    // it; elsewhere the load is dropped.
    uint64_t s_instruction;
};

// E is an engine (Engine<Cell>, or the pair loop's view of one): it has
// cells(), size, max_processes, carried and program.
template <int AM, int BM, class E>
SIM_INLINE void evaluate_operands(const E& e, Number pc, Number ir_a, Number ir_b, Operands& o) {
    auto* const core = e.cells();
    const Number size = e.size;
    if constexpr (AM == M_IMMEDIATE) {
        o.a_pointer = pc;
        o.aa = ir_a;
        o.ab = ir_b;
        o.s_instruction = instruction_of(core[pc]);
    } else {
        resolve<AM>(core, size, wrap_add(pc, ir_a, size), o.a_pointer, o.aa, o.ab,
                    &o.s_instruction);
    }
    o.ba = ir_a;
    o.bb = ir_b;
    if constexpr (BM == M_IMMEDIATE)
        o.b_pointer = pc;
    else
        resolve<BM>(core, size, wrap_add(pc, ir_b, size), o.b_pointer, o.ba, o.bb);
}

// MOV.I: T takes S's instruction and modes (and trace, when carried) and the
// numbers AA and AB.
SIM_INLINE void move_instruction(CoreCell& t, uint64_t s_instruction, Number aa, Number ab,
                                 uint32_t carried) {
    const uint32_t word =
        (static_cast<uint32_t>(s_instruction) & carried) | (word_of(t) & ~carried);
    std::memcpy(&t.instruction, &word, sizeof word);
    t.a_value = static_cast<int32_t>(aa);
    t.b_value = static_cast<int32_t>(ab);
}
SIM_INLINE void move_instruction(FastCell& t, uint64_t s_instruction, Number aa, Number ab,
                                 uint32_t carried) {
    const uint32_t s_word = static_cast<uint32_t>(s_instruction);
    t.word = carried == ~0u ? s_word : (s_word & carried) | (t.word & ~carried);
    t.key = static_cast<uint32_t>(s_instruction >> 32);
    t.a_value = static_cast<int32_t>(aa);
    t.b_value = static_cast<int32_t>(ab);
}
// CompactCells run only while MOV.I carries the trace flag. S's whole cell
// holds AA and AB (Operands::s_instruction) and is written as one word, so
// that reading any of T's fields soon after finds it whole.
SIM_INLINE void move_instruction(CompactCell& t, uint64_t s_instruction, Number, Number, uint32_t) {
    std::memcpy(&t, &s_instruction, sizeof t);
}

// Carries out an instruction of family F at pc for the process of queue q
// (a QueueState, or the pair loop's queue, each with append, has_room,
// add_process and lose_process). Appends the continuation, or loses the
// process and returns true when it dies.
template <int F, class E, class Q>
SIM_INLINE bool perform(E& e, Q& q, Number pc, const Operands& o) {
    using Cell = std::remove_pointer_t<decltype(e.cells())>;
    constexpr int op = kFamilyTables.families[F].opcode;
    constexpr int mod = kFamilyTables.families[F].modifier;
    Cell* const core = e.cells();
    const Number size = e.size;
    const Number a_pointer = o.a_pointer, aa = o.aa, ab = o.ab;
    const Number b_pointer = o.b_pointer, ba = o.ba, bb = o.bb;

    const Number next = wrap_increment(pc, size);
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
            move_instruction(t, o.s_instruction, aa, ab, e.carried);
        }
        append(e, q, next);
        return false;
    } else if constexpr (op == OP_ADD || op == OP_SUB || op == OP_MUL) {
        Cell& t = core[b_pointer];
        if constexpr (mod == MOD_A) {
            t.a_value = arithmetic<op, Cell>(ba, aa, size);
        } else if constexpr (mod == MOD_B) {
            t.b_value = arithmetic<op, Cell>(bb, ab, size);
        } else if constexpr (mod == MOD_AB) {
            t.b_value = arithmetic<op, Cell>(bb, aa, size);
        } else if constexpr (mod == MOD_BA) {
            t.a_value = arithmetic<op, Cell>(ba, ab, size);
        } else if constexpr (mod == MOD_F) {
            t.a_value = arithmetic<op, Cell>(ba, aa, size);
            t.b_value = arithmetic<op, Cell>(bb, ab, size);
        } else {
            t.a_value = arithmetic<op, Cell>(ba, ab, size);
            t.b_value = arithmetic<op, Cell>(bb, aa, size);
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
            lose_process(q);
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
            t.a_value = wrap_decrement(static_cast<Number>(t.a_value), size);
            jump = ba != 1;
        } else if constexpr (mod == MOD_B) {
            t.b_value = wrap_decrement(static_cast<Number>(t.b_value), size);
            jump = bb != 1;
        } else {
            t.b_value = wrap_decrement(static_cast<Number>(t.b_value), size);
            t.a_value = wrap_decrement(static_cast<Number>(t.a_value), size);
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
            equal = same_instruction(core[a_pointer], core[b_pointer]) && aa == ba && ab == bb;
        const bool skip = op == OP_SEQ ? equal : !equal;
        append(e, q, skip ? wrap_increment(next, size) : next);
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
        append(e, q, less ? wrap_increment(next, size) : next);
        return false;
    } else if constexpr (op == OP_SPL) {
        append(e, q, next);
        if (has_room(e, q)) {
            add_process(q);
            append(e, q, a_pointer);
        }
        return false;
    } else if constexpr (op == OP_DAT) {
        lose_process(q);
        return true;
    } else if constexpr (op == OP_JMP) {
        append(e, q, a_pointer);
        return false;
    } else if constexpr (op == OP_LDP) {
        Cell& t = core[b_pointer];
        int32_t t_a = static_cast<int32_t>(t.a_value), t_b = static_cast<int32_t>(t.b_value);
        load_pspace(*e.program, q.warrior, t_a, t_b, mod, static_cast<int32_t>(aa),
                    static_cast<int32_t>(ab));
        t.a_value = t_a;
        t.b_value = t_b;
        append(e, q, next);
        return false;
    } else if constexpr (op == OP_STP) {
        store_pspace(*e.program, q.warrior, mod, static_cast<int32_t>(aa), static_cast<int32_t>(ab),
                     static_cast<int32_t>(ba), static_cast<int32_t>(bb));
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

inline constexpr int HANDLER_COUNT = FAMILY_COUNT * 64;

// A fast loop's handler for cells of type Cell, for the process of q at pc
// whose cell's numbers as fetched are ir_a and ir_b; the last argument is
// the address of the handler the next turn runs (engine_handlers.h).
template <class Cell>
using Handler = Exit (*)(Engine<Cell>&, Number pc, QueueState& q, Number ir_a, Number ir_b,
                         uintptr_t next_handler);

// Whether a family's instruction can change the handler of a cell.
constexpr bool changes_handlers(int family) {
    return kFamilyTables.families[family].opcode == OP_MOV &&
           kFamilyTables.families[family].modifier == MOD_I;
}

// Handlers start at multiples of this many bytes, so that a CompactCell's
// 16 bits can designate one.
inline constexpr int HANDLER_ALIGN = 64;
#define HANDLER_ALIGNMENT [[gnu::aligned(64)]]

// The handler of key K (engine_handlers.h; each is instantiated in one of
// handlers_*.cpp).
template <class Cell, int K>
HANDLER_ALIGNMENT Exit handler(Engine<Cell>& e, Number pc, QueueState& q, Number ir_a, Number ir_b,
                               uintptr_t next_handler);

// A FastCell's `key` holds its handler's address as an offset from
// handler<FastCell, 0>'s, which saves a table lookup on every dispatch.
SIM_INLINE uintptr_t handler_address(const FastCell& cell) {
    return reinterpret_cast<uintptr_t>(&handler<FastCell, 0>) +
           static_cast<uintptr_t>(static_cast<int32_t>(cell.key));
}

// A CompactCell's `handler` holds its handler's offset, in units of
// HANDLER_ALIGN, from the lowest CompactCell handler (execute.cpp; when one
// of them cannot be reached so, CompactCells are not used).
extern uintptr_t compact_handler_base;
SIM_INLINE uintptr_t handler_address(const CompactCell& cell) {
    return compact_handler_base + uintptr_t{cell.handler} * HANDLER_ALIGN;
}

}  // namespace sim_engine
