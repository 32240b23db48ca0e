// The assembler's one reporter: the message table, the output forms with and
// without a source line, duplicate suppression, the abort after nine distinct
// messages, the fatal allocation report, the end-of-source summary and the
// verbose dumps and symbol chart.
#pragma once

#include <string>
#include <string_view>

#include "core/program.h"

// The message table; the row is a message's identity.
enum class Message {
    Bad88Format,
    UnrecognizedToken,
    SyntaxError,
    UndefinedSymbol,
    Invalid88Format,
    IncompleteOperand,
    BadExpression,
    Missing,
    RecursiveReference,
    AppendToUndefined,
    TooManyInstructions,
    ImproperPlacement,
    ExtraTokens,
    NoInstructions,
    LabelRedefinition,
    UnclosedRof,
    UnopenedFor,
    TooManyLabels,
    AssertionFails,
    MissingAssert,
    InvalidAssert,
    GeneratedLimit,
    UnableToOpen,
    UnableToConcatenate,
    DiscardingLabels,
    StartOutside,
    OrgAndEnd,
    UnableToRead,
    DivisionByZero,
    Overflow,
    CurlineReserved,
    BufferOverflow,
    FileTooLarge,
    FileNameHasNul,
    StandardInputTooLarge,
};

// Reports a message, quoting `line` when it is given. Ends the run (throwing
// ProgramExit with status 3) when the source has drawn more than eight distinct
// (message, line) pairs.
void report_diagnostic(Program& program, Message message, const SourceLine* line,
                       std::string_view argument = {});

// Allocation failure anywhere in the assembler: releases its lists, prints the
// fatal message and ends the run with status -2.
[[noreturn]] void report_out_of_memory(Program& program);

// A broken internal invariant: "Error in <module>. Line: <check>" on standard
// output, run ends with status 3.
[[noreturn]] void report_internal_failure(Program& program, const char* module, int check);

// Clears the counters and records for a new source or typed line.
void reset_diagnostics(AssemblerState& state);

// Total messages reported so far (errors and warnings).
inline int32_t diagnostic_total(const AssemblerState& state) {
    return state.errors + state.warnings;
}

// The end-of-source summary; discards the records.
void print_summary(Program& program, const Warrior& warrior);

// "-V" listings.
void dump_statements(Program& program, const std::vector<StatementLine>& list);
void print_symbol_chart(Program& program);
