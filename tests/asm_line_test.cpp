// Single-line assembly into the core, as the debugger's edit and fill
// commands use it: labels shared across typed lines, wrapping at the last
// cell, errors, directives and the predefined constants.
#include <gtest/gtest.h>

#include "tests/asm_fixture.h"

namespace {

struct TypedLines {
    std::unique_ptr<Program> program = make_program();
    TypedLines() {
        program->battle.core = std::make_unique<CoreCell[]>(program->settings.core_size);
    }
    CoreCell& core(int32_t address) { return program->battle.core[static_cast<size_t>(address)]; }
    // Assembles one typed line; `err` receives what was reported.
    int type(const std::string& text, int32_t address, std::string* err = nullptr) {
        CapturedStreams streams(*program);
        const int written = assemble_line(*program, text, address);
        if (err) *err = streams.err();
        return written;
    }
};

TEST(AsmLine, LabelsCarryOverBetweenTypedLines) {
    TypedLines t;
    EXPECT_EQ(t.type("here mov.ab #4, @2 ; comment", 100), 1);
    EXPECT_EQ(cell_text(t.core(100)),
              cell_text(make_cell(OP_MOV, MOD_AB, MODE_IMMEDIATE, 4, MODE_B_INDIRECT, 2)));
    EXPECT_EQ(t.type("jmp here", 105), 1);
    EXPECT_EQ(t.core(105).a_value, 7995);

    // A label typed alone waits for the next typed instruction.
    EXPECT_EQ(t.type("lone", 200), 0);
    EXPECT_EQ(t.type("dat 0", 50), 1);
    EXPECT_EQ(t.type("jmp lone", 52), 1);
    EXPECT_EQ(t.core(52).a_value, 7998);

    // EQU texts, predefined constants and CURLINE (the target address).
    EXPECT_EQ(t.type("gap equ 7", 0), 0);
    EXPECT_EQ(t.type("dat gap, CORESIZE-1", 10), 1);
    EXPECT_EQ(t.core(10).a_value, 7);
    EXPECT_EQ(t.core(10).b_value, 7999);
    EXPECT_EQ(t.type("dat CURLINE", 30), 1);
    EXPECT_EQ(t.core(30).b_value, 30);

    // Labels keep their full address in a core larger than 65536 cells.
    TypedLines big;
    big.program->settings.core_size = 100000;
    big.program->battle.core = std::make_unique<CoreCell[]>(100000);
    EXPECT_EQ(big.type("far dat 0", 70000), 1);
    EXPECT_EQ(big.type("jmp far", 70003), 1);
    EXPECT_EQ(big.core(70003).a_value, 99997);
}

TEST(AsmLine, WrapsAtTheLastCell) {
    TypedLines t;
    EXPECT_EQ(t.type("dat 1, 2", 7999), 1);
    EXPECT_EQ(t.core(7999).b_value, 2);
    EXPECT_EQ(t.core(0), CoreCell{});
}

TEST(AsmLine, ErrorsWriteNothing) {
    TypedLines t;
    const CoreCell before = t.core(5);
    struct Case {
        const char* text;
        std::string err;
    };
    const Case cases[] = {
        {"5 dat 0", "Error:\n        Unrecognized or improper placement of token: '5'\n"},
        {"mov 0, nowhere",
         line_message("Error", 5, "mov 0, nowhere", "Undefined label or symbol: 'nowhere'") +
             line_message("Error", 5, "mov 0, nowhere", "Incomplete operand at instruction 'MOV'")},
        // Unlike a source file, an empty A-text is a bad expression here.
        {"dat #, 1", line_message("Error", 5, "dat #, 1", "Bad expression")},
        {"dat 1/0", line_message("Error", 5, "dat 1/0", "Division by zero")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string err;
        EXPECT_EQ(t.type(c.text, 5, &err), -1);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(t.core(5), before);
    }
    // A typed line leaves the program's exit status alone.
    EXPECT_EQ(t.program->run.status, 0);
    // Overflow warns but writes.
    std::string err;
    EXPECT_EQ(t.type("dat 2147483647+1", 6, &err), 1);
    EXPECT_EQ(err, line_message("Warning", 6, "dat 2147483647+1", "Arithmetic overflow detected"));
}

TEST(AsmLine, DirectivesAndTrace) {
    TypedLines t;
    t.program->warriors[1].name = "Old";
    t.program->assembler.last_warrior = 1;
    EXPECT_EQ(t.type(";name New", 0), 0);
    EXPECT_EQ(t.program->warriors[1].name, "New");
    EXPECT_EQ(t.type(";redcode", 0), 0);

    EXPECT_EQ(t.type(";trace", 0), 0);
    EXPECT_EQ(t.type("dat 0", 40), 1);
    EXPECT_EQ(t.core(40).trace, 1);
    EXPECT_EQ(t.program->run.debug_state, DEBUG_GO);
    EXPECT_EQ(t.type(";trace off", 0), 0);
    EXPECT_EQ(t.type("dat 0", 41), 1);
    EXPECT_EQ(t.core(41).trace, 0);

    // ORG, END and PIN write no cell.
    EXPECT_EQ(t.type("org 3", 42), 0);
    EXPECT_EQ(t.core(42), CoreCell{});
}

// A file assembly discards what typed lines defined, keeping the constants.
TEST(AsmLine, SourceAssemblyResetsTheSymbols) {
    TypedLines t;
    EXPECT_EQ(t.type("mark dat 0", 10), 1);
    assemble_text(*t.program, ";assert 1\ndat 0\n");
    std::string err;
    EXPECT_EQ(t.type("jmp mark", 12, &err), -1);
    EXPECT_NE(err.find("Undefined label or symbol: 'mark'"), std::string::npos);
    EXPECT_EQ(t.type("dat MAXLENGTH", 13), 1);
    EXPECT_EQ(t.core(13).b_value, 100);
}

}  // namespace
