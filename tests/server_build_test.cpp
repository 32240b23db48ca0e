// The two programs side by side: zelkor-server differs from zelkor only in its
// banner, the "-e" help text and effect, the build queries, the handling of
// DEBUG/TRACE/BREAK directive lines (and with them the EQU look-ahead), the
// assembler's end-of-source summary and the trace mark. Everything else,
// results above all, must be the same: the end-to-end check plays a fixed
// sample of real warriors through both programs, twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

const std::string EXAMPLES = std::string(ZELKOR_SOURCE_DIR) + "/warriors/";

// Removes the first occurrence of `part` from `text` (which must hold it).
std::string without(std::string text, const std::string& part) {
    const size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << "missing: " << part;
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

// A listing with every trace mark blanked: "   T\n" ends a traced cell's line.
std::string blank_trace_marks(std::string listing) {
    for (size_t at; (at = listing.find("   T\n")) != std::string::npos;) listing[at + 3] = ' ';
    return listing;
}

bool same_run(const RunResult& a, const RunResult& b) {
    return a.status == b.status && a.out == b.out && a.err == b.err;
}

TEST(ServerBuild, BannerHasOneMoreLineAndAnotherDebuggerHelp) {
    const RunResult full = run_zelkor({});
    const RunResult server = run_zelkor_server({});
    ASSERT_EQ(full.status, 2);
    EXPECT_EQ(server.status, 2);
    // The server banner is the full one with a line inserted after the
    // version line and the "-e" text swapped (same column width), nothing else.
    std::string expected = full.err;
    expected.insert(expected.find('\n') + 1, "SERVER version without debugger\n");
    const std::string full_help = "-e   Enter debugger                ";
    const size_t help = expected.find(full_help);
    ASSERT_NE(help, std::string::npos) << full.err;
    expected.replace(help, full_help.size(), "-e   (disabled in SERVER version)  ");
    EXPECT_EQ(server.err, expected);
}

// The build queries after a whole battle, not only after a failed check.
TEST(ServerBuild, BuildQueriesAfterABattle) {
    const struct {
        const char* query;
        int full;
        int server;
    } cases[] = {
        {"1000", 92, 92},
        {"1001", 1, 0},
        {"1002", exit_value(921), exit_value(920)},
        {"1003", 4, 4},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> args = {
            "-Q", c.query, "-b", "-r", "3", EXAMPLES + "dwarf.red", EXAMPLES + "imp.red"};
        EXPECT_EQ(run_zelkor(args).status, c.full) << c.query;
        EXPECT_EQ(run_zelkor_server(args).status, c.server) << c.query;
    }
}

// "-e" is accepted and changes nothing: all rounds are played and the results
// are those of the run without it (and of the full build without it). Empty
// standard input: a debugger reading commands would see their end at once.
TEST(ServerBuild, DebugOptionPlaysTheSameBattle) {
    // The battle's arguments after the given toggles.
    const auto battle = [](std::vector<std::string> toggles) {
        for (const std::string& word : {std::string("-f"), std::string("-r"), std::string("25"),
                                        EXAMPLES + "dwarf.red", EXAMPLES + "paper.red"})
            toggles.push_back(word);
        return toggles;
    };
    const RunResult plain = run_zelkor_server(battle({}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_NE(plain.out.find("Results: "), std::string::npos) << plain.out;
    const struct {
        std::vector<std::string> stepped, reference;
    } cases[] = {
        {{"-e"}, {}}, {{"-ek"}, {"-k"}}, {{"-e", "-e"}, {}},  // toggled back off
    };
    for (const auto& c : cases) {
        const RunResult stepped = run_zelkor_server(battle(c.stepped));
        EXPECT_TRUE(same_run(stepped, run_zelkor_server(battle(c.reference))))
            << c.stepped[0] << "\n"
            << stepped.out << stepped.err;
    }
    // And the same as the full build without "-e".
    EXPECT_TRUE(same_run(run_zelkor_server(battle({"-e"})), run_zelkor(battle({}))));
}

// A source whose DEBUG, TRACE and BREAK lines the server build treats as plain
// comments, and the same source without them.
const std::string TRACED_SOURCE =
    ";redcode-94\n;name Marked\n;author Tester\n;assert CORESIZE == 8000\n"
    ";debug static\n;trace\nstart mov 0, 1\n;trace off\n;break\n add #4, 3\n"
    " jmp -1\n;debug off\nend start\n";
const std::string PLAIN_SOURCE =
    ";redcode-94\n;name Marked\n;author Tester\n;assert CORESIZE == 8000\n"
    "start mov 0, 1\n add #4, 3\n jmp -1\nend start\n";

TEST(ServerBuild, DebugDirectivesLeaveNoTraceMark) {
    TempDir dir;
    const std::string traced = dir.write("traced.red", TRACED_SOURCE);
    const std::string plain = dir.write("plain.red", PLAIN_SOURCE);

    const RunResult full_traced = run_zelkor({"-r", "0", traced});
    const RunResult full_plain = run_zelkor({"-r", "0", plain});
    ASSERT_EQ(full_plain.status, 0) << full_plain.err;
    // The full build marks the two traced cells, so the fixture does trace.
    EXPECT_NE(full_traced.out, full_plain.out);
    EXPECT_EQ(blank_trace_marks(full_traced.out), full_plain.out);

    // The server build lists the same cells with no mark at all.
    const RunResult server_traced = run_zelkor_server({"-r", "0", traced});
    EXPECT_TRUE(same_run(server_traced, full_plain)) << server_traced.out << server_traced.err;
    EXPECT_EQ(blank_trace_marks(server_traced.out), server_traced.out);

    // The reader keeps only the ASSERT line: the verbose dump of the read
    // list is that of the source without the other directive lines, apart
    // from the line numbers.
    const RunResult dump = run_zelkor_server({"-V", "-r", "0", traced});
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.err.find("(    4) ;assert CORESIZE == 8000\n(    7) start mov 0, 1\n"
                            "(   10)  add #4, 3\n(   11)  jmp -1\n(   13) end start\n"),
              std::string::npos)
        << dump.err;
    for (const char* directive : {";debug", ";trace", ";break"})
        EXPECT_EQ(dump.err.find(directive), std::string::npos) << directive;

    // A battle with the traced source never stops: it plays like the plain one.
    const RunResult battle_traced =
        run_zelkor_server({"-f", "-b", "-r", "5", traced, EXAMPLES + "dwarf.red"});
    const RunResult battle_plain =
        run_zelkor_server({"-f", "-b", "-r", "5", plain, EXAMPLES + "dwarf.red"});
    EXPECT_EQ(battle_traced.status, 0);
    EXPECT_TRUE(same_run(battle_traced, battle_plain)) << battle_traced.out;
}

// After errors or warnings the server build prints the counts without the
// "Source:" line (and the blank line that opens it).
TEST(ServerBuild, SummaryWithoutSourceLine) {
    TempDir dir;
    const std::string bad = ";redcode-94\n;name Bad\n;author Tester\nMOV (1, 1\nend\n";
    const std::string unasserted = ";redcode-94\n;name Loose\n;author Tester\nMOV 0, 1\nend\n";
    const std::string bad_file = dir.write("bad.red", bad);
    const std::string loose_file = dir.write("loose.red", unasserted);
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string source_line;
        int status;
    } cases[] = {
        {"errors, file", {"-r", "0", bad_file}, "", "\nSource: filename '" + bad_file + "'\n", 3},
        {"errors, standard input",
         {"-r", "0", "-"},
         bad,
         "\nSource: standard input (Bad by Tester)\n",
         3},
        {"warning only",
         {"-r", "0", loose_file},
         "",
         "\nSource: filename '" + loose_file + "'\n",
         0},
    };
    for (const auto& c : cases) {
        const RunResult full = run_zelkor(c.args, c.input);
        const RunResult server = run_zelkor_server(c.args, c.input);
        EXPECT_EQ(full.status, c.status) << c.what;
        EXPECT_EQ(server.status, c.status) << c.what;
        EXPECT_EQ(server.out, full.out) << c.what;
        EXPECT_NE(full.err.find(c.source_line + "Number of "), std::string::npos) << c.what << "\n"
                                                                                  << full.err;
        EXPECT_EQ(server.err, without(full.err, c.source_line)) << c.what;
        EXPECT_EQ(server.err.find("Source:"), std::string::npos) << c.what;
    }
    EXPECT_NE(run_zelkor_server({"-r", "0", bad_file})
                  .err.find("        Bad expression\nNumber of errors: 1\nNumber of warnings: 1\n"),
              std::string::npos);
}

// A multi-line EQU interrupted by an ASSERT line: the full build hands the
// line to the directive handler and goes on collecting (the assertion is not
// evaluated); the server build ends the EQU there and evaluates the assertion,
// so the next EQU line has no label to append to.
TEST(ServerBuild, AssertInsideMultiLineEqu) {
    TempDir dir;
    const auto source = [](const char* assertion) {
        return std::string(
                   ";redcode-94\n;name Pair\n;author Tester\n;assert 1\n"
                   "pair equ mov 0, 1\n") +
               assertion + "\n     equ add #1, 1\npair\nend\n";
    };
    const std::string both_lines =
        "Program \"Pair\" (length 2) by \"Tester\"\n\n"
        "       ORG      START\n"
        "START  MOV.I  $     0, $     1     \n"
        "       ADD.AB #     1, $     1     \n\n";
    const std::string first_line =
        "Program \"Pair\" (length 1) by \"Tester\"\n\n"
        "       ORG      START\n"
        "START  MOV.I  $     0, $     1     \n\n";
    const std::string orphan =
        "Warning in line 7: '     equ add #1, 1'\n"
        "        Attempting to append a string to an undefined label\n";
    const struct {
        const char* assertion;
        RunResult full;
        RunResult server;
    } cases[] = {
        {";assert 0",
         {0, both_lines, ""},
         {3, "",
          "Error in line 6: ';assert 0'\n        Assertion in this line fails\n" + orphan +
              "Number of errors: 1\nNumber of warnings: 1\n\n"}},
        {";assert 1", {0, both_lines, ""}, {0, first_line, orphan + "Number of warnings: 1\n\n"}},
    };
    for (const auto& c : cases) {
        const std::string file = dir.write("pair.red", source(c.assertion));
        const RunResult full = run_zelkor({"-r", "0", file});
        const RunResult server = run_zelkor_server({"-r", "0", file});
        EXPECT_TRUE(same_run(full, c.full)) << c.assertion << "\n" << full.out << full.err;
        EXPECT_TRUE(same_run(server, c.server)) << c.assertion << "\n" << server.out << server.err;
    }
}

// ---------------------------------------------------------------------------
// End to end: real warriors through both programs.

// The warriors of each strategy folder of the benchmark set, in name order.
std::vector<std::vector<std::string>> strategy_folders(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::vector<std::string>> folders;
    std::vector<fs::path> dirs;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_directory()) dirs.push_back(entry.path());
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() == ".red")
                files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        if (!files.empty()) folders.push_back(std::move(files));
    }
    return folders;
}

// A fixed sample: one pair for every two strategies, each side picked by a
// different stride so the pairs draw on many files, then three three-warrior
// and three four-warrior battles mixing strategies.
std::vector<std::vector<std::string>> sample_battles(
    const std::vector<std::vector<std::string>>& folders) {
    std::vector<std::vector<std::string>> battles;
    const size_t n = folders.size();
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j, ++k)
            battles.push_back(
                {folders[i][k % folders[i].size()], folders[j][(k * 5 + 1) % folders[j].size()]});
    for (size_t count : {3u, 4u})
        for (size_t b = 0; b < 3; ++b) {
            std::vector<std::string> battle;
            // Strategies spread evenly over the folders, shifted per battle.
            const size_t step = std::max<size_t>(1, n / count);
            for (size_t t = 0; t < count; ++t) {
                const auto& folder = folders[(b + t * step) % n];
                battle.push_back(folder[(b + t + count) % folder.size()]);
            }
            battles.push_back(battle);
        }
    return battles;
}

struct BattleRuns {
    RunResult full, server, full_again, server_again;
};

// Checks the KotH form: two lines "wins ties" whose wins and ties add up to
// the rounds for a pair, otherwise one line of W + 2 numbers per warrior.
void expect_koth_form(const std::string& out, size_t warriors, int rounds,
                      const std::string& shown) {
    std::istringstream lines(out);
    std::vector<std::vector<long>> rows;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream numbers(line);
        rows.emplace_back();
        for (long v; numbers >> v;) rows.back().push_back(v);
    }
    ASSERT_EQ(rows.size(), warriors) << shown << out;
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), warriors == 2 ? 2 : warriors + 2) << shown << out;
    if (warriors == 2) {
        EXPECT_EQ(rows[0][1], rows[1][1]) << shown << out;
        EXPECT_EQ(rows[0][0] + rows[1][0] + rows[0][1], rounds) << shown << out;
    }
}

TEST(ServerBuild, CorpusBattlesAgreeAcrossBuildsAndRuns) {
    const std::string corpus = corpus_dir();
    if (corpus.empty()) GTEST_SKIP() << "warrior corpus not found; end-to-end check skipped";
    const std::string root = corpus + "/fsh94nop";
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << root << " not found; skipped";
    const auto folders = strategy_folders(root);
    ASSERT_GE(folders.size(), 4u) << "expected the strategy folders in " << root;
    const auto battles = sample_battles(folders);

    // Fixed position series: the placement is seeded from the warriors' code,
    // so the results do not depend on the clock.
    constexpr int ROUNDS = 20;
    const std::vector<std::string> options = {"-f", "-b", "-k", "-r", std::to_string(ROUNDS)};

    // Every battle four times (each build twice), spread over a few threads
    // that each run one program at a time.
    std::vector<BattleRuns> runs(battles.size());
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        for (size_t b; (b = next++) < battles.size();) {
            std::vector<std::string> args = options;
            args.insert(args.end(), battles[b].begin(), battles[b].end());
            runs[b].full = run_zelkor(args);
            runs[b].server = run_zelkor_server(args);
            runs[b].full_again = run_zelkor(args);
            runs[b].server_again = run_zelkor_server(args);
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& thread : pool) thread.join();

    for (size_t b = 0; b < battles.size(); ++b) {
        std::string shown;
        for (const auto& file : battles[b])
            shown += std::filesystem::path(file).parent_path().filename().string() + "/" +
                     std::filesystem::path(file).filename().string() + " ";
        shown += "\n";
        const BattleRuns& r = runs[b];
        EXPECT_EQ(r.full.status, 0) << shown << r.full.err;
        EXPECT_EQ(r.full.err, "") << shown;
        expect_koth_form(r.full.out, battles[b].size(), ROUNDS, shown);
        EXPECT_TRUE(same_run(r.server, r.full)) << shown << "full:\n"
                                                << r.full.out << "server:\n"
                                                << r.server.out << r.server.err;
        EXPECT_TRUE(same_run(r.full_again, r.full)) << shown << r.full_again.out;
        EXPECT_TRUE(same_run(r.server_again, r.server)) << shown << r.server_again.out;
    }
}

}  // namespace
