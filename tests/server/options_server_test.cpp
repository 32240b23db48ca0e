// The server build's usage banner: an extra line after the version and the
// "-e" help text; "-e" is still accepted.
#include <gtest/gtest.h>

#include "cli/options.h"
#include "tests/support.h"

// Calls parse_command_line on a fresh Program with its streams captured, then checks the return
// value and the text or setting left behind. An empty argument list returns 2 and puts the whole
// banner on the error stream, closed by the missing-file message. The comparison is exact, so a
// change in one column's padding fails it.
TEST(ServerOptions, BannerNamesTheServerVersion) {
    Program program;
    CapturedStreams streams(program);
    EXPECT_EQ(parse_command_line(program, {}), 2);
    EXPECT_EQ(streams.err(),
              "Zelkor v0.9.2, 25/12/00, corewar simulator with ICWS'94 extensions\n"
              "SERVER version without debugger\n"
              "Usage:\n"
              "   zelkor [options] file1 [files ..]\n"
              "   The special file - stands for standard input\n"
              "\n"
              "Options:\n"
              "  -r # Rounds to play [1]              -e   (disabled in SERVER version)  \n"
              "  -s # Size of core [8000]             -b   Brief mode (no source listings)\n"
              "  -c # Cycles until tie [80000]        -V   Verbose assembly              \n"
              "  -p # Max. processes [8000]           -k   Output in KotH format         \n"
              "  -l # Max. warrior length [100]       -8   Enforce ICWS'88 rules         \n"
              "  -d # Min. warriors distance          -f   Fixed position series         \n"
              "  -F # Fixed position of warrior #2    -o   Sort result output by score   \n"
              "  -S # Size of P-space [1/16th core]   -P   Permutate starting positions  \n"
              "  -= $ Score formula $ [(W*W-1)/S]     -@ $ Read options from file $\n"
              "\nNo warrior file specified\n");
}

TEST(ServerOptions, DebugOptionStillToggles) {
    Program program;
    CapturedStreams streams(program);
    // This test writes no w.red: naming a warrior is enough for parsing to return 0, and a single
    // -e leaves debug at 1.
    EXPECT_EQ(parse_command_line(program, {"-e", "w.red"}), 0);
    EXPECT_EQ(program.settings.debug, 1);
}
