// Labels, EQU texts, FOR/ROF blocks, CURLINE, "&" concatenation and the
// predefined constants; and the bounds that keep hostile sources from
// exhausting the stack, memory or time.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/asm_fixture.h"

namespace {

// The expanded statements as the "-V" dump after the substitution pass shows
// them: "(line) text" lines.
std::string expanded_dump(Program& program, const std::string& source) {
    program.settings.verbose = 1;
    const AsmRun run = assemble_text(program, source);
    program.settings.verbose = 0;
    const std::string start = "After pass 1\nInstruction (physical line, instr):\n\n";
    const size_t from = run.err.find(start);
    if (from == std::string::npos) return "(no dump)\n" + run.err;
    const size_t begin = from + start.size();
    const size_t end = run.err.find("\n***END*OF*PASS***", begin);
    return run.err.substr(begin, end - begin);
}

TEST(AsmSubstitute, LabelsAttachToTheNextInstruction) {
    auto program = make_program();
    AsmRun run =
        assemble_text(*program, ";assert 1\ntop\n  dat 0\nnext: dat 1\njmp top\njmp next\n");
    ASSERT_EQ(run.err, "");
    const Warrior& w = program->warriors[0];
    EXPECT_EQ(w.code[2].a_value, 7998);  // top - 2
    EXPECT_EQ(w.code[3].a_value, 7998);  // next - 3, the ":" is not part of the name

    // Seven labels share one instruction; an eighth is refused.
    run = assemble_text(*program, ";assert 1\na b c d e f g dat 0\njmp a\njmp g\n");
    EXPECT_EQ(run.err, "");
    run = assemble_text(*program, ";assert 1\na b c d e f g hh dat 0\njmp hh\n");
    EXPECT_NE(run.err.find(line_message("Error", 2, "a b c d e f g hh dat 0",
                                        "Too many labels for a declaration (last: 'hh')")),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Undefined label or symbol: 'hh'"), std::string::npos);

    // A second definition is ignored with its whole line.
    run = assemble_text(*program, ";assert 1\nx dat 1\nx dat 2\ndat 3\n");
    EXPECT_NE(
        run.err.find(line_message("Warning", 3, "x dat 2", "Ignored, redefinition of label 'x'")),
        std::string::npos);
    EXPECT_EQ(program->warriors[0].length, 2);
    EXPECT_EQ(run.value, 0);

    // Labels left over at the end, newest first.
    run = assemble_text(*program, ";assert 1\ndat 0\nfirst\nsecond\n");
    EXPECT_NE(run.err.find("Warning:\n        Discarding these labels: 'second first'\n"),
              std::string::npos)
        << run.err;
}

TEST(AsmSubstitute, EquTexts) {
    auto program = make_program();
    // The worked example: step becomes " 4"; top is resolved by the encoding
    // pass on the line that defines it, and replaced on the next one.
    EXPECT_EQ(expanded_dump(*program, ";assert 1\nstep equ 4\ntop mov 0, top+step\njmp top\n"),
              "(    3) MOV 0,top+4\n(    4) JMP -1\n");

    // A two-line text used at the start of a statement gives two statements;
    // the first carries the line of its EQU text, the last the using line.
    EXPECT_EQ(expanded_dump(*program, ";assert 1\ntwo equ dat 1\n    equ dat 2\nnop 0, 0\ntwo\n"),
              "(    4) NOP 0,0\n(    2) DAT 1\n(    5) DAT 2\n");

    AsmRun run = assemble_text(*program, ";assert 1\nx equ y\ny equ x+1\ndat x\n");
    EXPECT_NE(
        run.err.find(line_message("Error", 3, "y equ x+1", "Recursive reference of label 'x'")),
        std::string::npos)
        << run.err;

    run = assemble_text(*program, ";assert 1\n equ 5\ndat 0\n");
    EXPECT_NE(run.err.find(line_message("Warning", 2, " equ 5",
                                        "Attempting to append a string to an undefined label")),
              std::string::npos)
        << run.err;

    // A text that grows a statement beyond 255 characters drops it; the
    // message quotes the text's line, where the expansion was when it failed.
    const std::string ones(120, '1');
    run = assemble_text(*program, ";assert 1\nx equ " + ones + "\ndat x, x+x\n");
    EXPECT_NE(run.err.find(line_message("Error", 2, "x equ " + ones,
                                        "Buffer overflow. Substitution is too complex")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.value, 3);

    // A predefined constant at the start of a statement is no label.
    run = assemble_text(*program, ";assert 1\nCORESIZE dat 0\n");
    EXPECT_NE(run.err.find(line_message("Error", 2, "CORESIZE dat 0",
                                        "Unrecognized or improper placement of token: '8000'")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(expanded_dump(*program,
                            ";assert 1\ndat CORESIZE, MAXPROCESSES\ndat MAXCYCLES, MAXLENGTH\n"
                            "dat MINDISTANCE, VERSION\ndat WARRIORS, ROUNDS\ndat PSPACESIZE\n"),
              "(    2) DAT 8000,8000\n(    3) DAT 80000,100\n(    4) DAT 100,92\n"
              "(    5) DAT 2,1\n(    6) DAT 500\n");
}

// A directive line between the lines of a multi-line EQU goes to the
// directive handler at once (an ASSERT there is not evaluated), and the text
// goes on after it.
TEST(AsmSubstitute, EquLookAheadPassesDirectiveLines) {
    auto program = make_program();
    EXPECT_EQ(expanded_dump(*program, "x equ dat 1\n;assert 0\n;trace\n  equ dat 2\nx\n"),
              "(    1) DAT 1\n(    5) DAT 2\n");
    EXPECT_EQ(program->warriors[0].code[0].trace, 1);  // the TRACE line took effect
    const AsmRun run = assemble_text(*program, "x equ dat 1\n;assert 0\n  equ dat 2\nx\n");
    EXPECT_EQ(run.err.find("Assertion in this line fails"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Missing ';assert'"), std::string::npos);
}

TEST(AsmSubstitute, ForBlocks) {
    auto program = make_program();
    EXPECT_EQ(expanded_dump(*program, ";assert 1\nfor 0\ndat 0\nrof\ndat 1\n"), "(    5) DAT 1\n");
    // Counters format with two digits; "&" joins them into new names.
    EXPECT_EQ(expanded_dump(*program, ";assert 1\ni for 3\nl&i dat i, CURLINE\nrof\njmp l02\n"),
              "(    3) DAT 01,0\n(    3) DAT 02,1\n(    3) DAT 03,2\n(    5) JMP -2\n");
    // Nested blocks see the enclosing counter; a plain label is redefined
    // from the second iteration on and its line dropped.
    AsmRun run = assemble_text(*program,
                               ";assert 1\na for 2\nb for 2\ndat a, b\nrof\nrof\n"
                               "k for 2\nsame dat k\nrof\n");
    EXPECT_EQ(program->warriors[0].length, 5);
    EXPECT_NE(run.err.find("Ignored, redefinition of label 'same'"), std::string::npos);
    // A label before the counter name labels the first instruction.
    EXPECT_EQ(expanded_dump(*program, ";assert 1\nhere n for 2\ndat n\nrof\njmp here\n"),
              "(    3) DAT 01\n(    3) DAT 02\n(    5) JMP -2\n");

    run = assemble_text(*program, ";assert 1\ndat 0\nrof\n");
    EXPECT_NE(run.err.find(line_message("Error", 3, "rof", "Unopened FOR")), std::string::npos);

    // Without ROF the first iteration runs to the end, then nothing more.
    run = assemble_text(*program, ";assert 1\nfor 3\ndat 0\ndat 1\n");
    EXPECT_NE(run.err.find("Warning:\n        Unclosed ROF\n"), std::string::npos) << run.err;
    EXPECT_EQ(program->warriors[0].length, 2);

    // A failed count leaves the block to be read as ordinary lines.
    run = assemble_text(*program, ";assert 1\nfor 1/0\ndat 0\nrof\n");
    EXPECT_NE(run.err.find(line_message("Error", 2, "for 1/0", "Division by zero")),
              std::string::npos);
    EXPECT_NE(run.err.find(line_message("Error", 4, "rof", "Unopened FOR")), std::string::npos);

    run = assemble_text(*program, ";assert 1\ndat 0\nfor 1\ndat x&y\nrof\n");
    EXPECT_NE(run.err.find("Unable to derefer and concatenate symbol 'y'"), std::string::npos);

    // The same error in every iteration prints once and counts three times.
    run = assemble_text(*program, ";assert 1\nfor 3\ndat zz\nrof\n");
    EXPECT_EQ(run.err, line_message("Error", 3, "dat zz", "Undefined label or symbol: 'zz'") +
                           "\nSource: filename '" + program->warriors[0].file_name +
                           "'\nNumber of errors: 3\nDuplicate errors/warnings found in line 3 "
                           "(3)\n\n");

    // FOR/ROF inside a multi-line text walks the text's own lines.
    EXPECT_EQ(expanded_dump(*program,
                            ";assert 1\nfill equ for 4-CURLINE\n     equ dat 9\n     equ rof\n"
                            "dat 1\nfill\n;assert CURLINE == 4\n"),
              "(    5) DAT 1\n(    3) DAT 9\n(    3) DAT 9\n(    3) DAT 9\n");
}

TEST(AsmSubstitute, CurlineAndStatementStarts) {
    auto program = make_program();
    EXPECT_EQ(expanded_dump(*program, ";assert 1\ndat 0\ndat CURLINE\nend CURLINE\n"),
              "(    2) DAT 0\n(    3) DAT 1\n(    4) END 2\n");
    AsmRun run = assemble_text(*program, ";assert 1\nCURLINE dat 0\n");
    EXPECT_NE(
        run.err.find(line_message("Error", 2, "CURLINE dat 0", "CURLINE is a reserved keyword")),
        std::string::npos);
    run = assemble_text(*program, ";assert 1\ncurline dat 0\njmp curline\n");
    EXPECT_EQ(run.err, "");

    run = assemble_text(*program, ";assert 1\n5 dat 0\n");
    EXPECT_NE(run.err.find(line_message("Error", 2, "5 dat 0",
                                        "Unrecognized or improper placement of token: '5'")),
              std::string::npos);
    // Operands written right after the modifier are carried over unchanged
    // and resolved by the encoding pass.
    EXPECT_EQ(expanded_dump(*program, ";assert 1\nmov.i#x,$y\nx dat 0\ny dat 0\n"),
              "(    2) MOV.i#x,$y\n(    3) DAT 0\n(    4) DAT 0\n");
    EXPECT_EQ(program->warriors[0].code[0].a_value, 1);
    EXPECT_EQ(program->warriors[0].code[0].b_value, 2);
    // Nothing after END is read.
    EXPECT_EQ(expanded_dump(*program, ";assert 1\ndat 0\nend\ngarbage here !\n"),
              "(    2) DAT 0\n(    3) END\n");
}

// Sources built to exhaust the stack, memory or time end with a diagnostic,
// quickly.
TEST(AsmSubstitute, HostileSourcesEndWithADiagnostic) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "for 1\n";
    deep += "dat 0\n";
    for (int i = 0; i < 5000; ++i) deep += "rof\n";

    std::string chain;
    for (int i = 0; i < 5000; ++i)
        chain += "a" + std::to_string(i) + " equ a" + std::to_string(i + 1) + "\n";
    chain += "a5000 equ 1\ndat a0\n";

    std::string forward = "dat b0\n";  // resolved by the encoding pass
    for (int i = 0; i < 5000; ++i)
        forward += "b" + std::to_string(i) + " equ b" + std::to_string(i + 1) + "\n";

    std::string doubling = "x0 equ dat 0\n   equ dat 0\n";  // 2^40 statements
    for (int i = 1; i < 40; ++i)
        doubling += "x" + std::to_string(i) + " equ x" + std::to_string(i - 1) + "\n   equ x" +
                    std::to_string(i - 1) + "\n";
    doubling += "x39\n";

    struct Case {
        const char* name;
        std::string source;
        const char* message;
    };
    const Case cases[] = {
        {"deep FOR nesting", deep, "Buffer overflow. Substitution is too complex"},
        {"long EQU chain", chain, "Buffer overflow. Substitution is too complex"},
        {"long forward chain", forward, "Buffer overflow. Substitution is too complex"},
        {"self reference", "x equ x\ndat x\n", "Recursive reference of label 'x'"},
        {"huge count", "for 2147483647\ndat 0\nrof\n",
         "Lines generated by the source exceed the limit 1000"},
        {"huge empty loops", "for 2000000000\nfor 2000000000\nrof\nrof\ndat 0\n",
         "Buffer overflow. Substitution is too complex"},
        {"doubling texts", doubling, "Lines generated by the source exceed the limit 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto program = make_program();
        const auto started = std::chrono::steady_clock::now();
        const AsmRun run = assemble_text(*program, c.source);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_TRUE(run.ended || run.value == 3);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 2000);
        EXPECT_LT(seconds, 20.0);
        EXPECT_EQ(program->warriors[0].length, 0);
    }
}

}  // namespace
