// Instruction encoding: the bytes of encoded cells, default modifiers,
// one-operand forms, operand syntax errors, the ICWS'88 rules, value folding,
// ORG/END/PIN, the length limits, forward references, ASSERT and the trace
// directives.
#include <gtest/gtest.h>

#include "tests/asm_fixture.h"

namespace {

// One statement assembled on its own (after an assertion line, so a clean
// statement draws no message at all).
struct OneStatement {
    AsmRun run;
    Warrior warrior;
};

OneStatement assemble_statement(const std::string& statement, bool icws88 = false) {
    auto program = make_program();
    program->settings.icws88 = icws88;
    OneStatement result;
    result.run = assemble_text(*program, ";assert 1\n" + statement + "\n");
    // The warrior is copied out because the Program is destroyed when the function returns.
    result.warrior = program->warriors[0];
    return result;
}

struct CellCase {
    const char* statement;
    // Compared through cell_text, so a mismatch shows up as readable instructions.
    CoreCell expected;
};

TEST(AsmEncode, StatementsEncodeToTheirCells) {
    // The core size is 8000, so -1 becomes 7999 and 8001 becomes 1. A '<' at the start of an
    // operand is a mode, but after a number it is a comparison, which yields 1 when true. With one
    // operand, DAT puts it in the B-field and fills A with #0, while JMP, SPL and NOP keep it in A
    // and fill B with $0.
    const CellCase cases[] = {
        {"MOV.AB #4, @2", make_cell(OP_MOV, MOD_AB, MODE_IMMEDIATE, 4, MODE_B_INDIRECT, 2)},
        {"DAT #0, #0", make_cell(OP_DAT, MOD_F, MODE_IMMEDIATE, 0, MODE_IMMEDIATE, 0)},
        {"spl.b 1", make_cell(OP_SPL, MOD_B, MODE_DIRECT, 1, MODE_DIRECT, 0)},
        {"mov.i$1,$2", make_cell(OP_MOV, MOD_I, MODE_DIRECT, 1, MODE_DIRECT, 2)},
        {"Sub.X {1, }2", make_cell(OP_SUB, MOD_X, MODE_A_PREDEC, 1, MODE_A_POSTINC, 2)},
        {"mov *1, >2", make_cell(OP_MOV, MOD_I, MODE_A_INDIRECT, 1, MODE_B_POSTINC, 2)},
        {"jmn <1, $2", make_cell(OP_JMN, MOD_B, MODE_B_PREDEC, 1, MODE_DIRECT, 2)},
        // Values fold into 0 .. core_size - 1.
        {"dat -1, 8001", make_cell(OP_DAT, MOD_F, MODE_DIRECT, 7999, MODE_DIRECT, 1)},
        {"dat 2*3+1, (10-4)/2", make_cell(OP_DAT, MOD_F, MODE_DIRECT, 7, MODE_DIRECT, 3)},
        {"dat 1 < 2, 3 >= 3", make_cell(OP_DAT, MOD_F, MODE_DIRECT, 1, MODE_DIRECT, 1)},
        // Numbers separated only by blanks run together.
        {"dat 1 2, 0", make_cell(OP_DAT, MOD_F, MODE_DIRECT, 12, MODE_DIRECT, 0)},
        // A mode without expression is accepted in the A-operand: value 0.
        {"mov #, 1", make_cell(OP_MOV, MOD_AB, MODE_IMMEDIATE, 0, MODE_DIRECT, 1)},
        // One-operand forms.
        {"DAT 5", make_cell(OP_DAT, MOD_F, MODE_IMMEDIATE, 0, MODE_DIRECT, 5)},
        {"dat #5", make_cell(OP_DAT, MOD_F, MODE_IMMEDIATE, 0, MODE_IMMEDIATE, 5)},
        {"JMP 3", make_cell(OP_JMP, MOD_B, MODE_DIRECT, 3, MODE_DIRECT, 0)},
        {"nop @3", make_cell(OP_NOP, MOD_F, MODE_B_INDIRECT, 3, MODE_DIRECT, 0)},
        {"spl #3", make_cell(OP_SPL, MOD_B, MODE_IMMEDIATE, 3, MODE_DIRECT, 0)},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.statement);
        const OneStatement result = assemble_statement(c.statement);
        EXPECT_EQ(result.run.value, 0);
        EXPECT_EQ(result.run.err, "");
        // Fatal on purpose: code[0] must not be read when nothing was assembled.
        ASSERT_EQ(result.warrior.length, 1);
        EXPECT_EQ(cell_text(result.warrior.code[0]), cell_text(c.expected));
    }
}

TEST(AsmEncode, DefaultModifiersFollowTheModes) {
    struct Case {
        const char* statement;
        int modifier;
    };
    // Three patterns are covered. MOV, CMP, SEQ and SNE take AB for an immediate A-operand,
    // otherwise B for an immediate B-operand, otherwise I; the arithmetic group does the same but
    // ends in F. SLT and STP take AB for an immediate A-operand, and SLT and LDP show B without
    // one. Jumps and SPL stay at B and DAT and NOP at F whatever the modes. "SEQ #1, #2" shows
    // that the A-operand is tested first.
    const Case cases[] = {
        {"MOV #1, 2", MOD_AB},  {"MOV 1, #2", MOD_B},  {"MOV 1, 2", MOD_I},   {"CMP 1, 2", MOD_I},
        {"SEQ #1, #2", MOD_AB}, {"SNE 1, #2", MOD_B},  {"ADD 1, 2", MOD_F},   {"SUB #1, 2", MOD_AB},
        {"MUL 1, #2", MOD_B},   {"DIV 1, 2", MOD_F},   {"MOD @1, <2", MOD_F}, {"SLT #1, 2", MOD_AB},
        {"SLT 1, #2", MOD_B},   {"SLT 1, 2", MOD_B},   {"LDP 1, 2", MOD_B},   {"STP #1, 2", MOD_AB},
        {"JMZ 1, #0", MOD_B},   {"JMP #1, #2", MOD_B}, {"DJN 1, 2", MOD_B},   {"SPL #1, 2", MOD_B},
        {"JMN 1, 2", MOD_B},    {"DAT 1, 2", MOD_F},   {"DAT #1, #2", MOD_F}, {"NOP 0, 0", MOD_F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const OneStatement result = assemble_statement(c.statement);
        ASSERT_EQ(result.warrior.length, 1);
        // The instruction byte holds opcode and modifier together, so the modifier is extracted
        // before comparing.
        EXPECT_EQ(modifier_of(result.warrior.code[0].instruction), c.modifier);
    }
}

// Statements that draw one diagnostic on line 2 and assemble no code.
TEST(AsmEncode, MalformedStatementsDrawTheirMessage) {
    struct Case {
        const char* statement;
        const char* message;
    };
    // Some near twins differ on purpose. A leading comma is a misplaced ',' after a plain "mov"
    // but a missing A-term after "mov.ab". A mode without an expression fails in "mov 1, @" and
    // also in "dat #", since the only operand of DAT is its B-operand, although "mov #, 1" is
    // accepted.
    const Case cases[] = {
        {"MOV 0", "Incomplete operand at instruction 'MOV'"},
        {"JMP", "Syntax error"},
        {"mov 1,", "Syntax error"},
        {"mov 1, @", "Syntax error"},
        {"dat #", "Syntax error"},
        {"mov.q 1, 2", "Missing 'modifier'"},
        {"mov. 1, 2", "Missing 'modifier'"},
        {"mov.ab ,2", "Missing 'A-term'"},
        {"mov 1, ,2", "Missing 'B-term'"},
        {"mov 1, 2, 3", "Improper placement of ','"},
        {"mov ,1", "Improper placement of ','"},
        {"mov 1.2, 3", "Improper placement of '.'"},
        {"mov #1, #2 ! 3 #", "Improper placement of '#'"},
        {"dat 1/0, 1", "Division by zero"},
        {"dat 1+, 1", "Bad expression"},
        {"dat abc", "Undefined label or symbol: 'abc'"},
        {"mov 1, 2 equ", "Improper placement of 'equ'"},
        {"jmp dat", "Improper placement of 'dat'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const OneStatement result = assemble_statement(c.statement);
        // An error in the statement gives return value 3 and discards the code as a whole.
        EXPECT_EQ(result.run.value, 3);
        EXPECT_EQ(result.warrior.length, 0);
        EXPECT_TRUE(result.warrior.code.empty());
        // The output also holds the summary, so the message is searched for rather than compared
        // with the full text.
        EXPECT_NE(result.run.err.find(line_message("Error", 2, c.statement, c.message)),
                  std::string::npos)
            << result.run.err;
    }
}

TEST(AsmEncode, AnotherDiagnosticSuppressesSyntaxError) {
    // The A-operand error leaves the B-text empty: the one-operand rule still
    // runs, but no "Syntax error" is added.
    const OneStatement result = assemble_statement("mov ,");
    // The comma message must be there, or the missing "Syntax error" checked next would prove
    // nothing.
    EXPECT_NE(result.run.err.find("Improper placement of ','"), std::string::npos);
    EXPECT_EQ(result.run.err.find("Syntax error"), std::string::npos);
}

// Each statement is assembled twice, with the option off and on. The first run has to be silent,
// which shows that any message in the second comes from the '88 rules alone.
TEST(AsmEncode, Icws88RulesApplyOnlyWithTheOption) {
    struct Case {
        const char* statement;
        const char* message;  // nullptr: accepted
    };
    // The first four fit the '88 formats. The next four use known opcodes with modes the format
    // does not list; "dat 5" fails because its operand is direct. The rest use something '88 lacks
    // altogether: an opcode, a modifier, or the modes '>', '*', '{' and '}'. The last three of
    // these modes share one token name in the message.
    const Case cases[] = {
        {"SLT 1, #2", nullptr},
        {"dat #0, <1", nullptr},
        {"mov #1, @2", nullptr},
        {"jmp 1, #2", nullptr},
        {"dat 5", "Invalid '88 format. Proper format: 'DAT [#<] [#<]'"},
        {"dat #1, @2", "Invalid '88 format. Proper format: 'DAT [#<] [#<]'"},
        {"add 1, #2", "Invalid '88 format. Proper format: 'ADD [#$@<] [$@<]'"},
        {"djn #1, 2", "Invalid '88 format. Proper format: 'DJN [$@<] [#$@<]'"},
        {"mul 1, 2", "Bad '88 format at token 'MUL'"},
        {"seq 1, 2", "Bad '88 format at token 'SEQ'"},
        {"mov.i 1, 2", "Bad '88 format at token '.'"},
        {"mov >1, 2", "Bad '88 format at token '>'"},
        {"mov *1, 2", "Bad '88 format at token '[*{}]'"},
        {"mov 1, }2", "Bad '88 format at token '[*{}]'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const OneStatement loose = assemble_statement(c.statement, false);
        EXPECT_EQ(loose.run.err, "");
        const OneStatement strict = assemble_statement(c.statement, true);
        // An accepted case must also produce its cell, so that silence alone does not pass.
        if (c.message == nullptr) {
            EXPECT_EQ(strict.run.err, "");
            EXPECT_EQ(strict.warrior.length, 1);
        } else {
            EXPECT_NE(strict.run.err.find(line_message("Error", 2, c.statement, c.message)),
                      std::string::npos)
                << strict.run.err;
            EXPECT_EQ(strict.warrior.length, 0);
        }
    }
    const OneStatement org = assemble_statement("dat #0\norg 0", true);
    EXPECT_NE(org.run.err.find(line_message("Error", 3, "org 0", "Bad '88 format at token 'ORG'")),
              std::string::npos)
        << org.run.err;
    EXPECT_EQ(assemble_statement("dat #0\nend 0", true).run.err, "");
}

// The start address can come from ORG, from END or from both; the runs below fix which one wins.
// All of them reuse one Program, so each run must also replace the start left by the one before.
TEST(AsmEncode, OrgEndAndPin) {
    auto program = make_program();
    AsmRun run = assemble_text(*program, ";assert 1\ndat 0\ndat 0\ndat 0\norg 2\nend 3\n");
    // ORG 2 is kept and END 3 dropped with a warning, which does not count as an error.
    EXPECT_EQ(program->warriors[0].start, 2);
    EXPECT_NE(run.err.find(line_message("Warning", 6, "end 3",
                                        "Both opcodes ORG and END are used. Ignoring END")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.value, 0);

    run = assemble_text(*program, ";assert 1\ndat 0\ndat 0\ndat 0\ndat 0\norg 0\nend 3\n");
    // ORG 0 does not block END: the start becomes 3 and no warning about using both appears.
    EXPECT_EQ(program->warriors[0].start, 3);
    EXPECT_EQ(run.err, "");

    // END with a label is an absolute offset; the last ORG wins.
    run = assemble_text(*program, ";assert 1\norg 1\na dat 0\nb dat 0\nc dat 0\norg c\nend\n");
    // Label c is the third cell, offset 2. It replaces the earlier ORG 1, and a bare END leaves it
    // in place.
    EXPECT_EQ(program->warriors[0].start, 2);
    run = assemble_text(*program, ";assert 1\ndat 0\nstart dat 0\nend start\n");
    EXPECT_EQ(program->warriors[0].start, 1);
    // The label is defined after the ORG that uses it, so it cannot be resolved until the whole
    // source has been read.
    run = assemble_text(*program, ";assert 1\norg fwd\ndat 0\nfwd dat 0\n");
    EXPECT_EQ(program->warriors[0].start, 1);

    run = assemble_text(*program, ";assert 1\ndat 0\ndat 0\ndat 0\nend 5\n");
    // The warrior has three cells, yet the start stays at 5: the address is neither folded nor
    // reset, just warned about.
    EXPECT_EQ(program->warriors[0].start, 5);
    EXPECT_NE(run.err.find("Warning:\n        Execution starts from outside of the program\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.value, 0);

    run = assemble_text(*program, ";assert 1\npin 7\ndat 0\n");
    const Warrior& w = program->warriors[0];
    EXPECT_EQ(w.pin, 7);
    // An index of -2 marks a warrior with a PIN and -1 one without, as the last run below shows.
    EXPECT_EQ(w.pspace_index, -2);
    EXPECT_EQ(w.length, 1);
    run = assemble_text(*program, ";assert 1\npin -9000\ndat 0\n");
    EXPECT_EQ(program->warriors[0].pin, -9000);  // not folded
    run = assemble_text(*program, ";assert 1\ndat 0\n");
    // The previous source had a PIN, so these two checks also show that assembling again clears
    // it.
    EXPECT_EQ(program->warriors[0].pspace_index, -1);
    EXPECT_EQ(program->warriors[0].pin, 0);
}

TEST(AsmEncode, LengthLimits) {
    auto program = make_program();
    std::string source = ";assert 1\n";
    // One statement more than the default maximum length of 100.
    for (int i = 0; i < 101; ++i) source += "dat 0\n";
    AsmRun run = assemble_text(*program, source);
    EXPECT_NE(run.err.find("Error:\n        Too many instructions (about 1 more)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.value, 3);
    EXPECT_EQ(program->warriors[0].length, 0);

    // The same source passes once the maximum is raised, so the length was the sole objection.
    program->settings.max_length = 200;
    run = assemble_text(*program, source);
    EXPECT_EQ(run.value, 0);
    EXPECT_EQ(program->warriors[0].length, 101);

    // FOR 1001 goes one past the limit of 1000 generated lines. This is reported separately from
    // the instruction limit, and no code is produced.
    run = assemble_text(*program, ";assert 1\nfor 1001\ndat 0\nrof\n");
    EXPECT_NE(run.err.find("Error:\n        Lines generated by the source exceed the limit "
                           "1000\n\tIgnoring code generation\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(program->warriors[0].length, 0);

    run = assemble_text(*program, ";assert 1\n; nothing but comments\n\n");
    // A source without instructions is worth a warning but not an error, so the return value stays
    // 0.
    EXPECT_EQ(run.err, "Warning:\n        No instructions\n\nSource: filename '" +
                           program->warriors[0].file_name + "'\nNumber of warnings: 1\n\n");
    EXPECT_EQ(run.value, 0);
}

TEST(AsmEncode, ForwardReferencesAndRegisters) {
    auto program = make_program();
    AsmRun run = assemble_text(*program,
                               ";assert 1\njmp fwd\ndat 0\ndat 0\nfwd dat 0\n"
                               "mov txt, 0\ntxt equ 5\n    equ 6\n");
    ASSERT_EQ(run.err, "");
    const Warrior& w = program->warriors[0];
    ASSERT_EQ(w.length, 5);
    // Labels are relative to the cell that uses them: fwd is cell 3 and the jump is cell 0, which
    // gives 3.
    EXPECT_EQ(w.code[0].a_value, 3);
    EXPECT_EQ(w.code[4].a_value, 5);  // a forward text uses its first line only

    // A single undefined letter is a register of the evaluator; the first
    // warrior sees the registers the option checks left.
    program->registers.value['X' - 'A'] = 5;
    run = assemble_text(*program, ";assert 1\ndat x, y=x+1\ndat y\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(program->warriors[0].code[0].a_value, 5);
    // The assignment y=x+1 in the first statement stores 6, and the second statement reads it
    // back, so registers last from one statement to the next. "dat y" has a single operand, hence
    // the B-value.
    EXPECT_EQ(program->warriors[0].code[1].b_value, 6);
    EXPECT_EQ(program->registers.value['X' - 'A'], 0);  // cleared after the source

    // A two-line text inside operands: its first line is lost, its second
    // becomes a statement of its own; no cell is left unwritten.
    run = assemble_text(*program, ";assert 1\nx equ 5\n  equ dat 1\njmp x\n");
    EXPECT_EQ(run.err, "");
    // Just the "dat 1" from the second text line survives; "jmp 5" produces no cell.
    ASSERT_EQ(program->warriors[0].length, 1);
    EXPECT_EQ(cell_text(program->warriors[0].code[0]),
              cell_text(make_cell(OP_DAT, MOD_F, MODE_IMMEDIATE, 0, MODE_DIRECT, 1)));

    // Two letters cannot be a register, so this name is reported instead of being read as a value.
    run = assemble_text(*program, ";assert 1\ndat xy\n");
    EXPECT_NE(run.err.find("Undefined label or symbol: 'xy'"), std::string::npos);
}

TEST(AsmEncode, AssertDirective) {
    auto program = make_program();
    // The names in the expression stand for the current settings, here a core of 8000 and a
    // maximum length of 100.
    AsmRun run = assemble_text(*program, ";assert CORESIZE == 8000 && MAXLENGTH >= 100\ndat 0\n");
    EXPECT_EQ(run.err, "");

    run = assemble_text(*program, "dat 0\n;assert CORESIZE == 55440\n");
    EXPECT_NE(run.err.find(line_message("Error", 2, ";assert CORESIZE == 55440",
                                        "Assertion in this line fails")),
              std::string::npos);
    // An assertion that fails still counts as present, so the warning about a missing one must not
    // be added.
    EXPECT_EQ(run.err.find("Missing ';assert'"), std::string::npos);
    EXPECT_EQ(run.value, 3);

    run = assemble_text(*program, ";assert 1 +\ndat 0\n");
    // An assertion that cannot be evaluated is a warning, not a failure. It does not count as
    // present either, so the missing-assertion warning follows as well.
    EXPECT_NE(
        run.err.find(line_message("Warning", 1, ";assert 1 +", "Invalid ';assert' parameter")),
        std::string::npos);
    EXPECT_NE(run.err.find("Warning:\n        Missing ';assert'. Warrior may not work with the "
                           "current setting\n"),
              std::string::npos);
    EXPECT_EQ(run.value, 0);

    // A second comment ends the expression; labels become relative numbers.
    run = assemble_text(*program, "a dat 0\n;ASSERT a == -1 ; 0\ndat 0\n");
    EXPECT_EQ(run.err, "");

    run = assemble_text(*program, "dat 0\n");
    EXPECT_NE(run.err.find("Missing ';assert'"), std::string::npos);
    EXPECT_EQ(run.value, 0);
}

TEST(AsmEncode, TraceAndBreakDirectives) {
    auto program = make_program();
    AsmRun run = assemble_text(*program,
                               ";assert 1\n;trace\ndat 1\ndat 2\n;trace off\ndat 3\n"
                               ";break\ndat 4\ndat 5\ndat 6\n");
    ASSERT_EQ(run.err, "");
    const Warrior& w = program->warriors[0];
    ASSERT_EQ(w.length, 6);
    // TRACE marks cells until TRACE OFF, so the first two are 1 and the third is 0. BREAK marks
    // just the next cell, so the fourth is 1 and the last two are 0.
    const int expected[] = {1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w.code[i].trace, expected[i]) << i;
    // Using these directives also switches the debugger from off to DEBUG_GO.
    EXPECT_EQ(program->run.debug_state, DEBUG_GO);

    program = make_program();
    run = assemble_text(*program, ";assert 1\n;debug static\ndat 0\n");
    EXPECT_EQ(program->run.debug_state, DEBUG_GO);
    EXPECT_FALSE(program->run.moveable);
    run = assemble_text(*program, ";assert 1\n;debug\ndat 0\n");
    // A plain DEBUG undoes the STATIC left by the previous source in the same Program.
    EXPECT_TRUE(program->run.moveable);

    // DEBUG OFF disables TRACE for the rest of the source only.
    program = make_program();
    run = assemble_text(*program, ";assert 1\n;debug off\n;trace\ndat 0\n");
    // The cell stays unmarked although TRACE comes after DEBUG OFF.
    EXPECT_EQ(program->warriors[0].code[0].trace, 0);
    EXPECT_EQ(program->run.debug_state, DEBUG_OFF);
    run = assemble_text(*program, ";assert 1\n;trace\ndat 0\n");
    EXPECT_EQ(program->warriors[0].code[0].trace, 1);

    run = assemble_text(*program, ";assert 1\n; TRACE now please\ndat 0\n");
    EXPECT_NE(run.err.find(line_message("Warning", 2, "; TRACE now please",
                                        "Ignored, extra tokens in line '; TRACE now please'")),
              std::string::npos)
        << run.err;
    // The extra words are reported, but the directive still takes effect. The blank after ';' and
    // the capitals do not keep it from being recognised.
    EXPECT_EQ(program->warriors[0].code[0].trace, 1);
}

}  // namespace
