// The server build's disassembler never shows a trace mark.
#include <gtest/gtest.h>

#include "disasm/disasm.h"
#include "tests/support.h"

TEST(ServerDisasm, TraceMarkStaysBlank) {
    Program program;
    // The final 1 is the cell's trace; the single line and the whole listing must both still end
    // in plain spaces.
    CoreCell traced{0, 1, make_instruction(OP_MOV, MOD_I), MODE_DIRECT, MODE_DIRECT, 1};
    EXPECT_EQ(format_cell(program, traced, false), "MOV.I  $     0, $     1     ");
    // The capture has to be in place before the listing is printed.
    CapturedStreams streams(program);
    print_warrior_listing(program, {traced}, 1, 0);
    EXPECT_EQ(streams.out(),
              "       ORG      START\n"
              "START  MOV.I  $     0, $     1     \n");
}
