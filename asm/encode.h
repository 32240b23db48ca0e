// Instruction encoding: the operand state machine that turns one expanded
// statement into opcode, modifier, modes and operand texts; default
// modifiers, one-operand forms and the ICWS'88 restrictions; the encoding pass
// with its length limits, value folding and ORG/END/PIN; and the ASSERT,
// DEBUG, TRACE and BREAK directives that act during substitution.
#pragma once

#include <string>
#include <string_view>

#include "core/program.h"

// The statement being encoded.
struct EncodedStatement {
    int opcode = -1;          // 0 .. 21, -1 when the statement had no opcode
    int modifier = MOD_NONE;  // 7 while none is written
    AddressMode a_mode = MODE_DIRECT;
    AddressMode b_mode = MODE_DIRECT;
    std::string a_text;  // expression texts for the evaluator
    std::string b_text;  // (ORG, END, PIN: their operand)
    bool expression_mark = false;
};

// Parses one expanded statement. For an instruction it sets `cell`'s
// instruction code and modes; the operand texts are left in `statement`.
void encode_statement(Program& program, const StatementLine& line, EncodedStatement& statement,
                      CoreCell& cell);

// The encoding pass over the expanded list; `count` is the number of
// instructions the substitution pass produced.
void run_encoding(Program& program, Warrior& warrior, int64_t count);

// The default modifier of an opcode for the given modes.
int default_modifier(int opcode, AddressMode a_mode, AddressMode b_mode);

// Reduces a value into 0 .. core_size - 1.
int32_t fold_value(int64_t value, int32_t core_size);

// Directive lines met by the substitution pass; `pos` is after the ASSERT
// word, or just after the ";" for the others.
void assert_directive(Program& program, std::string_view text, size_t pos);
void debug_directive(Program& program, std::string_view text, size_t pos);

// Symbol replacements one encoding pass may make (hostile chains of texts).
constexpr int64_t MAX_ENCODE_WORK = 1000000;
