// The disassembler: cell texts, shown values, core lines and warrior
// listings in both language styles.
#include "disasm/disasm.h"

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

// Arguments come in the order they are printed, each mode before its value, while CoreCell takes
// both values first. The swap is done here so the tables below read like the expected texts.
CoreCell cell(int opcode, int modifier, AddressMode a_mode, int32_t a, AddressMode b_mode,
              int32_t b, uint8_t trace = 0) {
    return CoreCell{a, b, make_instruction(opcode, modifier), a_mode, b_mode, trace};
}

TEST(Disasm, CellTexts) {
    struct Case {
        CoreCell cell;
        // Set for each case because the sign shown for a value depends on it.
        int32_t core_size;
        bool icws88;
        const char* text;
    };
    // A value above half the core is shown minus the core size: in 8000 cells 7998 becomes -2 and
    // 4001 becomes -3999, while 4000 stays. In a core of 7 the half is 3, so 3 stays and 4 becomes
    // -3. The size is subtracted once, not repeatedly: 7999 in a core of 7 gives 7992. In the
    // older style the modifier is left out but its width is kept, so the operands stay in the same
    // columns.
    const Case cases[] = {
        {cell(OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1), 8000, false,
         "MOV.I  $     0, $     1     "},
        {cell(OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1, 1), 8000, false,
         "MOV.I  $     0, $     1    T"},
        {cell(OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1), 8000, true,
         "MOV    $     0, $     1     "},
        {cell(OP_SPL, MOD_B, MODE_B_INDIRECT, 7998, MODE_B_PREDEC, 4001), 8000, false,
         "SPL.B  @    -2, < -3999     "},
        {cell(OP_DAT, MOD_F, MODE_DIRECT, 0, MODE_DIRECT, 0), 8000, false,
         "DAT.F  $     0, $     0     "},
        // Half the core is still positive; one more is the first negative.
        {cell(OP_DAT, MOD_F, MODE_IMMEDIATE, 4000, MODE_IMMEDIATE, 4001), 8000, false,
         "DAT.F  #  4000, # -3999     "},
        {cell(OP_ADD, MOD_AB, MODE_IMMEDIATE, 4, MODE_DIRECT, 6), 7, false,
         "ADD.AB #    -3, $    -1     "},
        {cell(OP_ADD, MOD_AB, MODE_IMMEDIATE, 3, MODE_DIRECT, 7999), 7, false,
         "ADD.AB #     3, $  7992     "},
        // The modes with the A-number as pointer field.
        {cell(OP_MOV, MOD_BA, MODE_A_INDIRECT, 1, MODE_A_PREDEC, 2), 8000, false,
         "MOV.BA *     1, {     2     "},
        {cell(OP_JMP, MOD_X, MODE_A_POSTINC, 1, MODE_B_POSTINC, 2), 8000, false,
         "JMP.X  }     1, >     2     "},
        {cell(OP_STP, MOD_A, MODE_IMMEDIATE, 0, MODE_DIRECT, 0), 8000, false,
         "STP.A  #     0, $     0     "},
        {cell(OP_SNE, MOD_I, MODE_IMMEDIATE, 0, MODE_DIRECT, 0, 1), 8000, true,
         "SNE    #     0, $     0    T"},
        // Wide values widen the field and shift what follows.
        {cell(OP_DAT, MOD_F, MODE_DIRECT, 536870913, MODE_DIRECT, 1), 1073741824, false,
         "DAT.F  $-536870911, $     1     "},
    };
    // A new Program for each case keeps one case's settings from reaching the next.
    for (const Case& c : cases) {
        Program program;
        program.settings.core_size = c.core_size;
        program.settings.icws88 = c.icws88;
        EXPECT_EQ(format_cell(program, c.cell, false), c.text);
    }
}

// The last argument asks for blanking; without it a fill cell is printed like any other.
TEST(Disasm, FillCellsBlankOnlyWhenAsked) {
    Program program;
    const CoreCell fill = program.run.fill_cell;
    EXPECT_EQ(format_cell(program, fill, true), "");
    EXPECT_EQ(format_cell(program, fill, false), "DAT.F  $     0, $     0     ");
    // A trace mark keeps the cell from being blanked even though the rest equals the fill cell;
    // otherwise the mark could not be seen in a listing.
    CoreCell traced = fill;
    traced.trace = 1;
    EXPECT_EQ(format_cell(program, traced, true), "DAT.F  $     0, $     0    T");
    // A changed fill cell (as after "-F" in a core that is not all DAT 0 0)
    // is what gets blanked.
    program.run.fill_cell = cell(OP_DAT, MOD_F, MODE_IMMEDIATE, 0, MODE_IMMEDIATE, 0);
    // The comparison is with the current fill cell, so the former one, DAT $0, $0, is now printed
    // in full although blanking is asked for.
    EXPECT_EQ(format_cell(program, fill, true), "DAT.F  $     0, $     0     ");
}

// A line is the address in five digits, three spaces, the cell text and a newline. Fill cells are
// blanked here, but the three spaces stay, so "00000   " has trailing blanks that the debugger
// tests also expect.
TEST(Disasm, CoreLines) {
    Program program;
    program.settings.core_size = 8000;
    program.battle.core = std::make_unique<CoreCell[]>(8000);
    for (int i = 0; i < 8000; ++i) program.battle.core[i] = program.run.fill_cell;
    program.battle.core[17] = cell(OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1);
    EXPECT_EQ(format_core_line(program, 17), "00017   MOV.I  $     0, $     1     \n");
    EXPECT_EQ(format_core_line(program, 0), "00000   \n");
    EXPECT_EQ(format_core_line(program, 7999), "07999   \n");
}

// The core size is left at its default, under which the 7999 in the second cell is shown as -1.
TEST(Disasm, WarriorListings) {
    const std::vector<CoreCell> code = {
        cell(OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1),
        cell(OP_ADD, MOD_AB, MODE_IMMEDIATE, 4, MODE_DIRECT, 7999),
        cell(OP_DAT, MOD_F, MODE_DIRECT, 0, MODE_DIRECT, 0),
    };
    struct Case {
        bool icws88;
        // How many cells to list, which may be fewer than the code holds: the case with length 2
        // leaves out the DAT.
        int32_t length;
        // Index of the starting cell within the listed code; it counts as inside from 0 to length
        // - 1.
        int32_t start;
        const char* listing;
    };
    // The newer style names the start in an ORG line before the code, the older one in an END line
    // after it. With length 3, start 2 labels the last cell and start 3 is already outside. An
    // empty listing has no cell for start 0 to label, so nothing at all is printed.
    const Case cases[] = {
        {false, 3, 0,
         "       ORG      START\n"
         "START  MOV.I  $     0, $     1     \n"
         "       ADD.AB #     4, $    -1     \n"
         "       DAT.F  $     0, $     0     \n"},
        {false, 3, 2,
         "       ORG      START\n"
         "       MOV.I  $     0, $     1     \n"
         "       ADD.AB #     4, $    -1     \n"
         "START  DAT.F  $     0, $     0     \n"},
        {true, 3, 1,
         "       MOV    $     0, $     1     \n"
         "START  ADD    #     4, $    -1     \n"
         "       DAT    $     0, $     0     \n"
         "       END      START\n"},
        // A start outside the code gives neither the ORG/END line nor a label.
        {false, 3, 3,
         "       MOV.I  $     0, $     1     \n"
         "       ADD.AB #     4, $    -1     \n"
         "       DAT.F  $     0, $     0     \n"},
        {true, 2, -1,
         "       MOV    $     0, $     1     \n"
         "       ADD    #     4, $    -1     \n"},
        {false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        Program program;
        program.settings.icws88 = c.icws88;
        // Made anew for each case, before the listing is printed, so that the captured text holds
        // this listing alone.
        CapturedStreams streams(program);
        print_warrior_listing(program, code, c.length, c.start);
        EXPECT_EQ(streams.out(), c.listing) << "icws88 " << c.icws88 << " start " << c.start;
    }
}

}  // namespace
