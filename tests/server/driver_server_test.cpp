// The server build's answers to the build queries.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "tests/support.h"

// Runs query_result on one Program with settings.query set to 1000 through 1004 in turn and
// compares each answer, 1004 giving -1.
TEST(ServerDriver, BuildQueries) {
    Program program;
    const struct {
        int query;
        int value;
    } cases[] = {{1000, 92}, {1001, 0}, {1002, 920}, {1003, 4}, {1004, -1}};
    for (const auto& c : cases) {
        program.settings.query = c.query;
        EXPECT_EQ(query_result(program), c.value) << c.query;
    }
}
