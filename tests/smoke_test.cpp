/*
 * Builds a Program and checks a few defaults, among them the core size of 8000 cells.
 */
#include <gtest/gtest.h>

#include "tests/support.h"

TEST(Smoke, ProgramRecordsBuildFresh) {
    Program program;
    EXPECT_EQ(program.settings.core_size, 8000);
    EXPECT_EQ(program.warriors[0].name, "Unknown");
    EXPECT_EQ(program.warriors[0].author, "Anonymous");
    EXPECT_TRUE(program.run.moveable);
    EXPECT_EQ(program.run.fill_cell.instruction, 100);
}
