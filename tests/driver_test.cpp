// The driver: the main sequence of both programs, the exit status and the
// "-Q" queries, and whole runs with small warriors written on the spot
// (listings, brief mode, zero rounds, a failing first warrior, results in
// plain, sorted and KotH form, out of memory).
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// The banner test compares standard error as one string, so a change of wording or spacing in the
// program's banner must be made here too. Both programs print this same line first.
const std::string VERSION_LINE =
    "Zelkor v0.9.2, 25/12/00, corewar simulator with ICWS'94 extensions\n";
// ENTER_HELP marks the one place where the two programs' usage texts differ; usage_with fills it
// in. The trailing blanks belong to the expected text.
const std::string USAGE_TEXT =
    "Usage:\n"
    "   zelkor [options] file1 [files ..]\n"
    "   The special file - stands for standard input\n"
    "\n"
    "Options:\n"
    "  -r # Rounds to play [1]              -e   ENTER_HELP\n"
    "  -s # Size of core [8000]             -b   Brief mode (no source listings)\n"
    "  -c # Cycles until tie [80000]        -V   Verbose assembly              \n"
    "  -p # Max. processes [8000]           -k   Output in KotH format         \n"
    "  -l # Max. warrior length [100]       -8   Enforce ICWS'88 rules         \n"
    "  -d # Min. warriors distance          -f   Fixed position series         \n"
    "  -F # Fixed position of warrior #2    -o   Sort result output by score   \n"
    "  -S # Size of P-space [1/16th core]   -P   Permutate starting positions  \n"
    "  -= $ Score formula $ [(W*W-1)/S]     -@ $ Read options from file $\n";

// The count 10 is the length of the word ENTER_HELP. Both callers pad their text to 30 characters.
// The marker must stay in USAGE_TEXT, because replace throws std::out_of_range when find returns
// npos.
std::string usage_with(const std::string& enter_help) {
    std::string text = USAGE_TEXT;
    text.replace(text.find("ENTER_HELP"), 10, enter_help);
    return text;
}

TEST(Driver, NoArgumentsGivesBannerAndStatusTwo) {
    RunResult full = run_zelkor({});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, VERSION_LINE + usage_with("Enter debugger                ") +
                            "\nNo warrior file specified\n");

    RunResult server = run_zelkor_server({});
    EXPECT_EQ(server.status, 2);
    EXPECT_EQ(server.out, "");
    EXPECT_EQ(server.err, VERSION_LINE + "SERVER version without debugger\n" +
                              usage_with("(disabled in SERVER version)  ") +
                              "\nNo warrior file specified\n");
}

// Queries that need no warrior: a failed option check still copies "-Q",
// while a failed parse leaves it unset.
TEST(Driver, QueriesWithoutABattle) {
    struct Case {
        std::vector<std::string> args;
        int full_status;
        int server_status;
    };
    // A process status keeps only its low eight bits, so 921 can be seen only as 153 and -1 only
    // as 255; such rows go through exit_value. The two status columns differ only for 1001 and
    // 1002, where the answer depends on which program is asked.
    const Case cases[] = {
        {{"-Q", "1000", "-d", "50"}, 92, 92},
        {{"-Q", "1001", "-d", "50"}, 1, 0},
        {{"-Q", "1002", "-d", "50"}, exit_value(921), exit_value(920)},
        {{"-Q", "1003", "-d", "50"}, 4, 4},
        {{"-Q", "0", "-d", "50"}, exit_value(-1), exit_value(-1)},
        {{"-Q", "1004", "-d", "50"}, exit_value(-1), exit_value(-1)},
        {{"-Q", "1999", "-d", "50"}, exit_value(-1), exit_value(-1)},
        {{"-Q", "2147483647", "-d", "50"}, exit_value(-1), exit_value(-1)},
        // Set-up never ran: no P-space handed out.
        {{"-Q", "2000", "-d", "50", "a", "b", "c"}, 4, 4},
        // No battle: every score is 0, placings are command-line order.
        {{"-Q", "1", "-d", "50", "a", "b"}, 0, 0},
        {{"-Q", "102", "-d", "50", "a", "b"}, 2, 2},
        {{"-Q", "103", "-d", "50", "a", "b"}, exit_value(-1), exit_value(-1)},
        {{"-Q", "3", "-d", "50", "a", "b"}, exit_value(-1), exit_value(-1)},
        // The parse fails: the query was never copied.
        {{"-Q", "1000", "-x"}, 2, 2},
        {{"-Q", "1000", "-r"}, 2, 2},
        // A valid run without "-Q" for reference.
        {{"-d", "50"}, 2, 2},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The joined arguments name the failing row, since both checks below are shared by the
        // whole table.
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(run_zelkor(c.args).status, c.full_status) << shown;
        EXPECT_EQ(run_zelkor_server(c.args).status, c.server_status) << shown;
    }
}

// Calls finish inside the test process, where its way out is a ProgramExit that can be caught.
// FAIL leaves the test if finish ever returns normally.
TEST(Driver, FinishAppliesTheQuery) {
    Program program;
    try {
        // No query is set yet, so the status 3 comes through unchanged.
        finish(program, 3);
        FAIL() << "finish returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.value, 3);
    }
    // From here a query is set, and its answer 92 replaces the status -2 handed to finish.
    program.settings.query = 1000;
    try {
        finish(program, -2);
        FAIL() << "finish returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.value, 92);
    }
    program.settings.query = 1001;
    EXPECT_EQ(query_result(program), 1);
    program.settings.query = 1002;
    // Called directly, the answer 921 arrives whole; only a process status would cut it to eight
    // bits.
    EXPECT_EQ(query_result(program), 921);
}

// Fills the tallies by hand instead of fighting a battle. results[k] counts the rounds a warrior
// ended among k + 1 survivors. With W = 3 the formula (W*W-1)/S gives 8/1 = 8, 8/2 = 4 and 8/3 =
// 2, so the third warrior's two shared rounds are worth 2 * 4 = 8.
TEST(Driver, ScoreAndPlacingQueries) {
    Program program;
    program.settings.warrior_count = 3;
    // With three warriors and the default formula, 1, 2 and 3 survivors are
    // worth 8, 4 and 2.
    program.warriors[0].results[0] = 1;  // 8
    program.warriors[1].results[0] = 2;  // 16
    program.warriors[2].results[1] = 2;  // 8

    struct Case {
        int sort_results;
        int q;
        int value;
    };
    // With sorting on, the second warrior's 16 moves to the front, while the two scores of 8 keep
    // their command-line order, so 103 still gives 3. Numbers that fit none of the three warriors,
    // such as 4, 100 or 104, give -1.
    const Case cases[] = {
        {0, 1, 8},  {0, 2, 16},  {0, 3, 8},    {0, 101, 1},  {0, 102, 2},  {0, 103, 3},
        {1, 1, 16}, {1, 2, 8},   {1, 3, 8},    {1, 101, 2},  {1, 102, 1},  {1, 103, 3},
        {0, 4, -1}, {0, 50, -1}, {0, 100, -1}, {0, 104, -1}, {1, 999, -1},
    };
    for (const Case& c : cases) {
        program.settings.sort_results = c.sort_results;
        EXPECT_EQ(query_placing(program, c.q), c.value)
            << "q " << c.q << " sorted " << c.sort_results;
    }
    // The last table row left sort_results at 1, so 101 gives 2 here; unsorted it would give 1.
    program.settings.query = 101;
    EXPECT_EQ(query_result(program), 2);
    // Scoring loads the number of warriors into register W, and the value is still there after the
    // query.
    EXPECT_EQ(program.registers.value['W' - 'A'], 3);
}

// Whole runs with small warriors written on the spot.
class DriverRun : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so no test sees files written by another. The
    // strings keep what dir.write returns and are passed on as file names.
    TempDir dir;
    std::string imp, dies, broken;

    void SetUp() override {
        // The imp copies its own instruction one cell ahead and then steps onto it, so it keeps
        // running. The sitter's DAT kills the process that executes it, which makes the imp the
        // winner of each round between them.
        imp = dir.write("imp.red",
                        ";redcode-94\n;name Imp\n;author Dewdney\n;assert 1\nMOV 0, 1\nend\n");
        dies = dir.write("dies.red",
                         ";redcode-94\n;name Sitter\n;author Nobody\n;assert 1\nDAT 0, 0\nend\n");
        // Holds two separate errors, a division by zero and an unclosed parenthesis.
        broken = dir.write("broken.red", ";redcode-94\n;assert 1\nMOV 1/0, 1\nMOV (1, 1\nend\n");
    }
};

const std::string IMP_LISTING =
    "Program \"Imp\" (length 1) by \"Dewdney\"\n\n"
    "       ORG      START\n"
    "START  MOV.I  $     0, $     1     \n\n";
const std::string SITTER_LISTING =
    "Program \"Sitter\" (length 1) by \"Nobody\"\n\n"
    "       ORG      START\n"
    "START  DAT.F  $     0, $     0     \n\n";

TEST_F(DriverRun, ListingsAndResults) {
    // The sitter dies on its first instruction whoever moves first.
    RunResult r = run_zelkor({"-r", "10", imp, dies});
    EXPECT_EQ(r.status, 0) << r.err;
    // With two warriors a sole survivor earns (2*2-1)/1 = 3, so ten wins make 30. The Results line
    // holds the first warrior's wins, the second's wins and the ties.
    EXPECT_EQ(r.out, IMP_LISTING + SITTER_LISTING +
                         "Imp by Dewdney scores 30\n"
                         "Sitter by Nobody scores 0\n"
                         "Results: 10 0 0\n");
    EXPECT_EQ(r.err, "");
    // Both programs give the same run.
    RunResult s = run_zelkor_server({"-r", "10", imp, dies});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, r.out);
}

TEST_F(DriverRun, PlainSortedAndKothForms) {
    struct Case {
        std::vector<std::string> options;
        bool imp_first;  // order on the command line
        std::string results;
    };
    // Five wins at 3 points make 15. With "-o" the Results counts follow the sorted order as well,
    // so "0 5 0" becomes "5 0 0". The KotH form has one line per warrior, starting with the rounds
    // won alone, and stays in command-line order even with "-o".
    const Case cases[] = {
        {{},
         false,
         "Sitter by Nobody scores 0\n"
         "Imp by Dewdney scores 15\n"
         "Results: 0 5 0\n"},
        {{"-o"},
         false,
         "Imp by Dewdney scores 15\n"
         "Sitter by Nobody scores 0\n"
         "Results: 5 0 0\n"},
        {{"-o"},
         true,
         "Imp by Dewdney scores 15\n"
         "Sitter by Nobody scores 0\n"
         "Results: 5 0 0\n"},
        {{"-k"}, true, "5 0\n0 0\n"},
        {{"-k"}, false, "0 0\n5 0\n"},
        {{"-k", "-o"}, false, "0 0\n5 0\n"},
    };
    for (const Case& c : cases) {
        // "-b" removes the listings, so the whole output can be compared with the results text.
        std::vector<std::string> args = {"-b", "-r", "5"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.imp_first ? imp : dies);
        args.push_back(c.imp_first ? dies : imp);
        RunResult r = run_zelkor(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.results);
    }
}

TEST_F(DriverRun, QueriesAfterABattle) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The score 15 is five wins at 3 points, and "-o" moves it from query 2 to query 1. Query 2000
    // gives 1 here because none of these warriors has a PIN. Query 0 gives -1 even after a
    // complete battle.
    const Case cases[] = {
        {{"-Q", "1", "-o", dies, imp}, 15},
        {{"-Q", "1", dies, imp}, 0},
        {{"-Q", "2", dies, imp}, 15},
        {{"-Q", "101", "-o", dies, imp}, 2},
        {{"-Q", "101", dies, imp}, 1},
        {{"-Q", "102", "-o", dies, imp}, 1},
        {{"-Q", "50", dies, imp, imp}, exit_value(-1)},
        {{"-Q", "0", dies, imp}, exit_value(-1)},
        {{"-Q", "2000", dies, imp, imp}, 1},
        {{"-Q", "1000", dies, imp}, 92},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-b", "-r", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run_zelkor(args).status, c.status) << c.args[0] << " " << c.args[1];
    }
    // Three warriors sharing one PIN share one P-space.
    const std::string pinned =
        dir.write("pinned.red", ";redcode-94\n;name Pinned\n;assert 1\nPIN 7\nJMP 0\nend\n");
    EXPECT_EQ(run_zelkor({"-b", "-r", "1", "-Q", "2000", pinned, pinned, pinned}).status, 3);
}

TEST_F(DriverRun, ZeroRoundsBriefModeAndFailures) {
    // No rounds: listings only, no results.
    RunResult r = run_zelkor({"-r", "0", imp, dies});
    // Playing no rounds still counts as success.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, IMP_LISTING + SITTER_LISTING);

    // Brief mode: results only.
    r = run_zelkor({"-b", "-r", "2", imp, dies});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Imp by Dewdney scores 6\n"
              "Sitter by Nobody scores 0\n"
              "Results: 2 0 0\n");

    // A first warrior with errors stops the run before the second.
    r = run_zelkor({broken, imp});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    // The second file is the imp, so its name in the messages would show that assembly had gone on
    // after the first failure.
    EXPECT_EQ(r.err.find("Imp"), std::string::npos);

    // A second warrior with errors: the first is listed, no results.
    r = run_zelkor({imp, broken});
    EXPECT_EQ(r.status, 3);
    // The listing appears although the run fails, because each warrior is listed before the next
    // one is assembled.
    EXPECT_EQ(r.out, IMP_LISTING);

    // A missing file; and "-Q" governs this path as well.
    r = run_zelkor({imp, dir.path() + "/absent.red"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(run_zelkor({"-Q", "1003", imp, dir.path() + "/absent.red"}).status, 4);
}

TEST_F(DriverRun, WarriorFromStandardInput) {
    // The source has no END line, so the end of the input closes the warrior. Three wins at 3
    // points give 9.
    RunResult r = run_binary(ZELKOR_BIN, {"-b", "-r", "3", imp, "-"},
                             ";redcode-94\n;name Sitter\n;author Nobody\n;assert 1\nDAT 0, 0\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Imp by Dewdney scores 9\n"
              "Sitter by Nobody scores 0\n"
              "Results: 3 0 0\n");
}

// 36 warriors with 2147483647 processes each come to about 77 thousand million queue entries. The
// failure must end in an ordinary exit with -2, seen as 254, and a single message, with nothing on
// standard output.
TEST_F(DriverRun, HugeQueueEndsWithOutOfMemory) {
    std::vector<std::string> args = {"-b", "-p", "2147483647"};
    for (int i = 0; i < 36; ++i) args.push_back(imp);
    RunResult r = run_zelkor(args);
    EXPECT_EQ(r.status, exit_value(-2));
    EXPECT_EQ(r.err, "Out of memory\n");
    EXPECT_EQ(r.out, "");
    // Through finish, so a query still decides the exit value.
    args.insert(args.begin(), {"-Q", "1003"});
    // The same run now ends with the answer to query 1003 in place of -2.
    EXPECT_EQ(run_zelkor(args).status, 4);
}

}  // namespace
