// The server build's assembler differences beyond the kept directive lines:
// the end-of-source summary has no "Source:" line, and the look-ahead of a
// multi-line EQU ends at a directive line, which is then processed normally.
#include <gtest/gtest.h>

#include "tests/asm_fixture.h"

TEST(ServerAssemblerSummary, CountsWithoutSourceLine) {
    auto program = make_program();
    const AsmRun run = assemble_text(*program, ";assert 1\ndat zz\ndat 0\n");
    EXPECT_EQ(run.err, line_message("Error", 2, "dat zz", "Undefined label or symbol: 'zz'") +
                           "Number of errors: 1\n\n");
    const AsmRun standard_input = assemble_named(*program, "", "dat 0\n");
    EXPECT_EQ(standard_input.err,
              "Warning:\n        Missing ';assert'. Warrior may not work with the current "
              "setting\nNumber of warnings: 1\n\n");
}

TEST(ServerAssemblerSummary, EquLookAheadEndsAtADirectiveLine) {
    auto program = make_program();
    const AsmRun run = assemble_text(*program, "x equ dat 1\n;assert 0\n  equ dat 2\nx\n");
    EXPECT_NE(run.err.find(line_message("Error", 2, ";assert 0", "Assertion in this line fails")),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(line_message("Warning", 3, "  equ dat 2",
                                        "Attempting to append a string to an undefined label")),
              std::string::npos)
        << run.err;
}
