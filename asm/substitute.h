// The substitution pass: walks the read list and builds the expanded list of
// one statement per instruction (and per ORG, END, PIN), declaring labels,
// defining EQU texts, unrolling FOR/ROF blocks, replacing CURLINE, loop
// counters, "&" concatenations and known symbols, and counting instructions.
// It owns the symbol table that the encoding pass consults afterwards.
#pragma once

#include <string>
#include <string_view>

#include "core/program.h"

// Contexts in which a text is expanded; codes above AfterLabels are operand
// contexts.
enum ExpandContext : int {
    LineStart = 0,
    AfterLabels = 1,
    Operands = 2,
    AfterExpansion = 3,  // rest of a line after a text that produced an instruction
    DirectiveOperands = 4,
};

// Results of expanding a text; 0 .. 4 double as the context to go on in.
enum ExpandResult : int {
    Dropped = -1,
    Nothing = 0,
    LabelsOnly = 1,
    Defined = 2,
    Instruction = 3,
    ForDone = 5,
    RofMet = 6,
};

// Expands `text` from `pos` on in `context`, appending to the output buffer.
int expand_statement(Program& program, std::string_view text, size_t pos, int context);

// The pass over the read list; the caller has set the instruction counter.
void run_substitution(Program& program);

// Symbol table.
SymbolGroup* find_symbol(AssemblerState& state, std::string_view name);
void clear_symbols(AssemblerState& state);
// Creates the nine predefined constants (CORESIZE .. PSPACESIZE).
void define_constants(Program& program);

// Nesting of Text expansions and FOR blocks beyond this is refused as too
// complex, so hostile sources cannot exhaust the stack.
constexpr int MAX_NESTING = 256;
// Bound on the lines a single pass expands (FOR iterations included).
constexpr int64_t MAX_EXPANDED_LINES = 1000000;
// Statements that take a cell; more are not encoded at all.
constexpr int64_t GENERATED_LIMIT = 1000;
