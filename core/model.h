// The shared vocabulary of the whole program: the instruction cell, the
// one-byte encodings of instructions and addressing modes, the per-warrior
// record, the run settings and the small pieces of run state that several
// subsystems read and write. Plain data only; behaviour lives elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int MAX_WARRIORS = 36;
constexpr int RESULT_SLOTS = 2 * MAX_WARRIORS - 1;  // 71

// One cell of the core, and one instruction of warrior code. Every a_value and
// b_value held in the core or in warrior code lies in 0 .. core_size - 1.
struct CoreCell {
    int32_t a_value = 0;
    int32_t b_value = 0;
    uint8_t instruction = 0;  // InstructionCode: opcode * 8 + modifier
    uint8_t a_mode = 0;       // AddressMode
    uint8_t b_mode = 0;       // AddressMode
    uint8_t trace = 0;        // bit 0: traced cell

    friend bool operator==(const CoreCell&, const CoreCell&) = default;
};

// Opcode indices; also the order of the mnemonic table shared by the
// assembler and the disassembler.  S is the cell at a_pointer, T the cell at
// b_pointer; AA/AB and BA/BB the numbers of the A- and B-operand.
enum Opcode : uint8_t {
    OP_MOV,  // T := S           (field(s) chosen by the modifier; .I whole cell)
    OP_ADD,  // T := B + A
    OP_SUB,  // T := B - A
    OP_MUL,  // T := B * A
    OP_DIV,  // T := B / A       (zero divisor kills the process)
    OP_MOD,  // T := B % A       (zero divisor kills the process)
    OP_JMZ,  // jump to a_pointer if B is zero
    OP_JMN,  // jump to a_pointer if B is non-zero
    OP_DJN,  // decrement T in the core; jump if B (as read) was not 1
    OP_CMP,  // skip next if A equals B (same as SEQ)
    OP_SLT,  // skip next if A is less than B
    OP_SPL,  // queue pc+1, then a_pointer while below the process limit
    OP_DAT,  // kill the process
    OP_JMP,  // jump to a_pointer
    OP_SEQ,  // skip next if A equals B
    OP_SNE,  // skip next if A differs from B
    OP_NOP,  // continue with the next address
    OP_LDP,  // T := P-space cell chosen by A
    OP_STP,  // P-space cell chosen by B := A
    OP_COUNT = 19,
    // Assembler pseudo-instructions; they never appear in a cell.
    OP_ORG = 19,
    OP_END = 20,
    OP_PIN = 21,
};

enum Modifier : uint8_t {
    MOD_A,   // A-number to A-number
    MOD_B,   // B-number to B-number
    MOD_AB,  // A-number to B-number
    MOD_BA,  // B-number to A-number
    MOD_F,   // both numbers, straight
    MOD_X,   // both numbers, crossed
    MOD_I,   // whole instruction
    MOD_NONE = 7,  // never produced; as a code it executes like NOP
};

// InstructionCode: one byte, opcode index * 8 + modifier index.
using InstructionCode = uint8_t;
constexpr InstructionCode make_instruction(int opcode, int modifier) {
    return static_cast<InstructionCode>(opcode * 8 + modifier);
}
constexpr int opcode_of(InstructionCode code) { return code >> 3; }
constexpr int modifier_of(InstructionCode code) { return code & 7; }
constexpr InstructionCode LAST_INSTRUCTION = make_instruction(OP_STP, MOD_I);  // 150

// AddressMode: bit 7 selects the A-number as pointer field, the low bits give
// the behaviour (2 indirect, 3 pre-decrement, 4 post-increment).
using AddressMode = uint8_t;
constexpr AddressMode MODE_IMMEDIATE = 0;  // "#"
constexpr AddressMode MODE_DIRECT = 1;     // "$"
constexpr AddressMode MODE_B_INDIRECT = 2; // "@"
constexpr AddressMode MODE_B_PREDEC = 3;   // "<"
constexpr AddressMode MODE_B_POSTINC = 4;  // ">"
constexpr AddressMode MODE_A_FIELD = 0x80;
constexpr AddressMode MODE_A_INDIRECT = 130;  // "*"
constexpr AddressMode MODE_A_PREDEC = 131;    // "{"
constexpr AddressMode MODE_A_POSTINC = 132;   // "}"

// The mnemonic table, continued by the assembler's pseudo-instructions.
inline constexpr const char* OPCODE_NAMES[22] = {
    "MOV", "ADD", "SUB", "MUL", "DIV", "MOD", "JMZ", "JMN", "DJN", "CMP", "SLT",
    "SPL", "DAT", "JMP", "SEQ", "SNE", "NOP", "LDP", "STP", "ORG", "END", "PIN"};
inline constexpr const char* MODIFIER_NAMES[8] = {"A", "B", "AB", "BA", "F", "X", "I", ""};
inline constexpr char MODE_CHARACTERS[] = "#$@<>*{}";

// Index of a mode in MODE_CHARACTERS.
constexpr int mode_index(AddressMode mode) {
    return mode < 128 ? mode : (mode & 127) + 3;
}

// One warrior's process queue: a window in the battle's shared queue buffer.
struct ProcessQueue {
    int32_t read = 0;   // position of the next address to execute
    int32_t write = 0;  // position where the next continuation is appended
    int32_t count = 0;  // number of processes
};

struct Warrior {
    int32_t pin = 0;           // value of the PIN statement, unfolded
    ProcessQueue queue;
    int32_t last_result = 0;   // the warrior's own P-space cell 0
    int32_t pspace_index = -1; // -1 no PIN, -2 PIN declared, then the P-space index
    int32_t position = 0;      // load address in the current round
    int32_t length = 0;
    int32_t start = 0;         // offset of the first instruction to execute
    // results[k], k < W: rounds survived with k others; results[W + j - 2]:
    // rounds in which it died while j warriors were alive. Widened to 32 bits
    // so long runs cannot wrap a counter.
    std::array<int32_t, RESULT_SLOTS> results{};
    std::string name = "Unknown";
    std::string version;
    std::string date;
    std::string file_name;     // empty: standard input
    std::string author = "Anonymous";
    std::vector<CoreCell> code;
    int32_t next = 0;          // table index of the warrior that moves after this one
};

struct RunSettings {
    int32_t rounds = 1;
    int32_t core_size = 8000;
    int32_t max_cycles = 80000;
    int32_t max_processes = 8000;
    int32_t max_length = 100;
    int32_t min_distance = 0;   // 0: same as max_length (derived by option checks)
    int32_t pspace_size = 0;    // 0: derived by option checks
    int32_t fixed_position = 0; // 0: none
    int32_t fixed_series = 0;
    int32_t permutate = 0;
    int32_t koth = 0;
    int32_t brief = 0;
    int32_t verbose = 0;
    int32_t icws88 = 0;
    int32_t debug = 0;
    int32_t sort_results = 0;
    std::string score_formula = "(W*W-1)/S";
    int32_t query = -1;
    int32_t warrior_count = 0;
};

enum DebugState : int32_t {
    DEBUG_OFF = 0,   // never enter the debugger
    DEBUG_GO = 1,    // enter at traced cells, deaths and round ends
    DEBUG_STEP = 2,  // enter before every instruction
};

// Run state shared by several subsystems.
struct RunState {
    int32_t status = 0;
    CoreCell fill_cell{0, 0, make_instruction(OP_DAT, MOD_F), MODE_DIRECT, MODE_DIRECT, 0};
    DebugState debug_state = DEBUG_OFF;
    bool moveable = true;  // MOV.I carries the trace flag
};

// The 26 expression registers "A" .. "Z".
struct Registers {
    std::array<int32_t, 26> value{};
    // Bit per letter, kept by the evaluator: assigned, and read before any
    // assignment. A library caller clears both to learn whether a text
    // depended on the registers it started with.
    uint32_t assigned = 0;
    uint32_t read_unassigned = 0;
};

// The P-space table: arrays indexed by a warrior's pspace_index; element 0 of
// each array is unused (cell 0 is every warrior's own last_result).
struct PSpaceTable {
    std::array<std::vector<int32_t>, MAX_WARRIORS> arrays;
    int32_t count = 0;  // pspace_count: indices handed out so far
};
