// The server build's assembler: the reader keeps only ASSERT directive lines,
// so DEBUG, TRACE and BREAK can neither trace a cell nor touch debug_state or
// moveable, while the ASSERT check still runs.
#include <gtest/gtest.h>

#include "asm/reader.h"
#include "tests/asm_fixture.h"

// The directive is recognised in either case and with a space after the semicolon, so "; ASSERT 1"
// is kept just as ";TRACE OFF" is dropped.
TEST(ServerAssembler, ReaderKeepsOnlyAssertLines) {
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {";assert CORESIZE > 0", true},
        {"; ASSERT 1", true},
        {";debug", false},
        {";debug static", false},
        {";trace", false},
        {";TRACE OFF", false},
        {";break", false},
        {";name Kept", false},
    };
    for (const auto& c : cases) {
        // A new program for each line starts with an empty read_list, so its size tells about that
        // line alone.
        auto program = make_program();
        Warrior& warrior = program->warriors[0];
        read_directive(*program, warrior, c.line, 1, 3);
        EXPECT_EQ(program->assembler.read_list.size(), c.kept ? 1u : 0u) << c.line;
    }
}

TEST(ServerAssembler, DebugDirectivesLeaveRunStateAlone) {
    // Both sources come to three instructions: mov, add and jmp in the first, one dat repeated
    // three times by the for loop in the second. Each has ";assert 1" because a source without an
    // assertion draws a warning, and the error text must be empty.
    const char* sources[] = {
        ";redcode-94\n;assert 1\n;debug static\n;trace\nmov 0, 1\nadd #4, 3\n;trace off\n"
        ";break\njmp -1\nend\n",
        ";redcode-94\n;assert 1\n;debug\n;break\nfor 3\ndat 0, 0\nrof\nend\n",
    };
    for (const char* source : sources) {
        auto program = make_program();
        const AsmRun run = assemble_text(*program, source);
        EXPECT_EQ(run.value, 0) << source << run.err;
        EXPECT_EQ(run.err, "") << source;
        const Warrior& warrior = program->warriors[0];
        EXPECT_EQ(warrior.length, 3) << source;
        for (const CoreCell& cell : warrior.code) EXPECT_EQ(cell.trace, 0) << cell_text(cell);
        EXPECT_EQ(program->run.debug_state, DEBUG_OFF) << source;
        EXPECT_TRUE(program->run.moveable) << source;
    }
}

// The condition is false for the fixture's core size, so assembling returns 3 instead of the 0
// that the sources above give.
TEST(ServerAssembler, AssertionStillChecked) {
    auto program = make_program();
    const AsmRun run = assemble_text(*program, ";redcode-94\n;assert CORESIZE == 55\nmov 0, 1\n");
    EXPECT_EQ(run.value, 3);
    EXPECT_NE(run.err.find("Assertion in this line fails"), std::string::npos) << run.err;
}
