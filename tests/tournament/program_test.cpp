// zelkor-tournament as a user runs it: pairs equal to zelkor-server's and to
// the library's seeded battles, results independent of jobs, order and
// company, benchmark mode, broken warriors, folders, option errors, and the
// results file: refusing to overwrite, resuming after a stop, after the
// hill changed, after a file changed, and refusing what cannot be resumed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zelkor/zelkor.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "results_file.h"
#include "tournament_support.h"

using namespace tournament_test;

namespace {

// The first list is taken by value, so callers keep theirs and nested calls build a command line
// from left to right. That order matters to the program: a later option overrides an earlier one,
// so whatever is joined last wins.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rows of a results file, read by the program's own reader.
std::vector<tournament::ResultsRow> read_rows(const std::string& path) {
    // A file that cannot be opened reads like an empty one: the reader finds no header and the
    // result is an empty list. Callers therefore assert the row count before they loop over rows.
    // A malformed file throws ResultsFormatError instead.
    std::filebuf file;
    file.open(path, std::ios::in);
    tournament::ResultsReader reader(file);
    std::vector<tournament::ResultsRow> rows;
    if (!reader.read_header()) return rows;
    tournament::ResultsRow row;
    while (reader.next_row(row)) rows.push_back(row);
    return rows;
}

// Pair results keyed by the two files in name order, numbers for that order.
using PairNumbers = std::map<std::pair<std::string, std::string>, std::array<int32_t, 3>>;

// Which warrior of a pair stands first in a row may differ between two runs, so both the key and
// the numbers are turned to name order. A row "b.red,a.red" with 5 wins, 3 wins and 2 ties is
// stored under {a.red, b.red} as {3, 5, 2}. Should a pair occur twice, its last row replaces the
// earlier one.
PairNumbers pair_numbers(const std::string& csv) {
    PairNumbers numbers;
    for (const auto& row : read_rows(csv)) {
        if (row.a < row.b)
            numbers[{row.a, row.b}] = {row.a_wins, row.b_wins, row.ties};
        else
            numbers[{row.b, row.a}] = {row.b_wins, row.a_wins, row.ties};
    }
    return numbers;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder,
// its own seven warriors and a results path at which nothing has been written yet.
class ProgramTest : public testing::Test {
  protected:
    // Must stay the first member: members are initialised in the order of declaration, and both
    // warriors and csv use the folder. It is also destroyed after them.
    TempDir dir;
    // Many expected numbers below rest on this count: n warriors play n*(n-1)/2 pairs, so all 7
    // give 21, the first 5 give 10 and the first 4 give 6.
    std::vector<std::string> warriors = write_warriors(dir, 7);
    std::string csv = dir.file("results.csv");

    // The quick options, a seed, the CSV file and the warriors.
    std::vector<std::string> seeded_run(const std::vector<std::string>& files,
                                        const std::string& results,
                                        const std::string& mode = "--csv") {
        // The file list goes last, which lets a caller put further options in front of the whole.
        // With mode "--json" the same run writes its JSON report to the given path and no CSV
        // file.
        return join(join(quick_options(), {"--seed", "42", mode, results}), files);
    }
    // The count may be at most the 7 warriors written; a larger one would move the iterator past
    // the end of the vector.
    std::vector<std::string> first(size_t count) const {
        return {warriors.begin(), warriors.begin() + static_cast<long>(count)};
    }
};

}  // namespace

// Without a seed, battles under -f or -F are repeatable, so each pair can be replayed alone by
// zelkor-server with the same options and compared number for number. Both ways of fixing the
// placement go through the same loop.
TEST_F(ProgramTest, FixedPairsEqualZelkorServer) {
    for (const std::vector<std::string>& placement :
         {std::vector<std::string>{"-f"}, std::vector<std::string>{"-F", "300"}}) {
        // The second pass writes to the same path, and --csv refuses a file that exists.
        std::filesystem::remove(csv);
        const RunResult run =
            run_tournament(join(join(join(quick_options(), placement), {"--csv", csv}), first(5)));
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = read_rows(csv);
        ASSERT_EQ(rows.size(), 10u);
        for (const auto& row : rows) {
            // The files are given in the row's own order, so the server's first output line
            // belongs to row.a and its second to row.b.
            const RunResult server = run_binary(
                ZELKOR_SERVER_BIN,
                join(join(join(quick_options(), placement), {"-b", "-k"}), {row.a, row.b}));
            ASSERT_EQ(server.status, 0) << server.err;
            char expected[64];
            // Each line holds one warrior's wins and the ties they share: 12 wins, 5 wins and 3
            // ties give "12 3" and "5 3". Four 32-bit numbers of at most 11 characters, four
            // separators and the terminator need 49 bytes, so 64 are enough.
            std::snprintf(expected, sizeof expected, "%d %d\n%d %d\n", row.a_wins, row.ties,
                          row.b_wins, row.ties);
            EXPECT_EQ(server.out, expected) << row.a << " " << row.b << " " << placement[0];
            // A pair played with fixed placement has no seed of its own, and its row carries 0 in
            // that column.
            EXPECT_EQ(row.seed, 0);
        }
    }
}

// A plain TEST, since it needs none of the fixture's generated warriors. On a machine without the
// corpus it is skipped rather than failed.
TEST(CorpusProgramTest, FixedPairsOfRealWarriorsEqualZelkorServer) {
    const std::string corpus = corpus_dir();
    if (corpus.empty()) GTEST_SKIP() << "the warrior corpus (../shared/warriors) is absent";
    // One warrior of each of six strategy folders of the benchmark set.
    std::vector<std::string> files;
    for (const char* folder : {"cds", "clr", "pap", "pws", "scn", "stn"}) {
        std::vector<std::string> found;
        for (const auto& entry :
             std::filesystem::directory_iterator(corpus + "/fsh94nop/" + folder))
            found.push_back(entry.path().string());
        // Has to come before front() below, which is undefined on an empty vector.
        ASSERT_FALSE(found.empty()) << folder;
        // directory_iterator promises no order; sorting makes the same warrior the pick on every
        // machine and every run.
        std::sort(found.begin(), found.end());
        files.push_back(found.front());
    }
    TempDir dir;
    const std::string csv = dir.file("corpus.csv");
    // The -f and -r 10 stand after the preset and so override whatever it says about placement and
    // rounds.
    const std::vector<std::string> options = {"--preset", "94nop", "-f", "-r", "10"};
    const RunResult run = run_tournament(join(join(options, {"--csv", csv}), files));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = read_rows(csv);
    // Six warriors make 6*5/2 = 15 pairs.
    ASSERT_EQ(rows.size(), 15u);
    for (const auto& row : rows) {
        // The server reads the preset's option file through -@ while the tournament took it by
        // name, so equal output also shows that both ways lead to the same battle settings.
        const RunResult server = run_binary(
            ZELKOR_SERVER_BIN, {"-@", std::string(ZELKOR_SOURCE_DIR) + "/presets/94nop.opt", "-f",
                                "-r", "10", "-b", "-k", row.a, row.b});
        char expected[64];
        std::snprintf(expected, sizeof expected, "%d %d\n%d %d\n", row.a_wins, row.ties, row.b_wins,
                      row.ties);
        EXPECT_EQ(server.out, expected) << row.a << " " << row.b;
    }
}

// Replays every row through the library, which ties three things together: the hash in the row,
// the seed derived from the run's seed and the two hashes, and the outcome of a battle played with
// that seed.
TEST_F(ProgramTest, SeededPairsEqualTheLibrarysSeededBattles) {
    const RunResult run = run_tournament(seeded_run(first(5), csv));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "seed 42")) << run.out;
    const zelkor::Settings settings = zelkor::Settings::from_options(quick_options());
    zelkor::Battle battle;
    for (const auto& row : read_rows(csv)) {
        const zelkor::Warrior a = zelkor::load(row.a, settings);
        const zelkor::Warrior b = zelkor::load(row.b, settings);
        EXPECT_EQ(row.a_hash, a.source_hash());
        const zelkor::Seed seed = zelkor::pair_seed(42, a.source_hash(), b.source_hash());
        EXPECT_EQ(row.seed, seed);
        // The program plays a seeded pair with the smaller source hash first, whatever the order
        // of the files on the command line. The replay has to do the same, because swapping the
        // two would give each the other's place in the battle. Equal hashes keep the row's order.
        const bool a_first = a.source_hash() <= b.source_hash();
        const auto single = a_first ? battle.play_pair(a, b, settings, seed)
                                    : battle.play_pair(b, a, settings, seed);
        // Turns the replay back to the row's order. If row.a has the larger hash, the battle was
        // played as (b, a), so the wins of row.a are found in single.b_wins.
        EXPECT_EQ(row.a_wins, a_first ? single.a_wins : single.b_wins);
        EXPECT_EQ(row.b_wins, a_first ? single.b_wins : single.a_wins);
        EXPECT_EQ(row.ties, single.ties);
    }
}

TEST_F(ProgramTest, JobsDoNotChangeRowsOrRanking) {
    // Enough warriors that -j 8 assembles them on several threads too.
    const std::vector<std::string> many = write_warriors(dir, 20, "many");
    const std::string csv8 = dir.file("eight.csv");
    const RunResult one = run_tournament(join({"-j", "1", "-r", "5"}, seeded_run(many, csv)));
    const RunResult eight =
        run_tournament(join({"--jobs", "8", "-r", "5"}, seeded_run(many, csv8)));
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(eight.status, 0) << eight.err;
    // With several threads the pairs may finish in any order, so rows are compared sorted. The
    // count below, 20*19/2 = 190, keeps two empty files from passing as equal.
    EXPECT_EQ(sorted_csv_rows(csv), sorted_csv_rows(csv8));
    EXPECT_EQ(sorted_csv_rows(csv).size(), 190u);
    // The whole ranking must match byte for byte, which also means that nothing printed on
    // standard output may mention the number of jobs.
    EXPECT_EQ(one.out, eight.out);
    EXPECT_EQ(one.err, "");  // no progress bar when standard error is no terminal
}

TEST_F(ProgramTest, TheProgressBarIsDrawnOnATerminalOnly) {
    // The bar is drawn when the run starts and then at most ten times a
    // second (so how often depends on the machine's speed).
    const std::vector<std::string> slow = {"-s", "800", "-c", "8000", "-p",     "80", "-l", "20",
                                           "-d", "20",  "-r", "300",  "--seed", "2",  "-j", "2"};
    // Everything the program shows on the terminal is collected in out, bar and ranking alike, so
    // their order can be checked in one string.
    const RunResult shown = run_on_terminal(TOURNAMENT_BIN, join(slow, warriors));
    ASSERT_EQ(shown.status, 0) << shown.out;
    EXPECT_TRUE(contains(shown.out, "\r[")) << shown.out;
    EXPECT_TRUE(contains(shown.out, "/21 pairs")) << shown.out;
    // The bar's line is cleared before the ranking.
    EXPECT_TRUE(contains(shown.out, "\r\033[KRound robin of 7 warriors")) << shown.out;

    const RunResult quiet =
        run_on_terminal(TOURNAMENT_BIN, join(join(slow, {"--quiet"}), warriors));
    ASSERT_EQ(quiet.status, 0);
    // The two spaces after "pairs" belong to the bar. The ranking's heading also counts pairs, and
    // a search for the bare word would find it there.
    EXPECT_FALSE(contains(quiet.out, "pairs  ")) << quiet.out;
    // rfind with position 0 tests for a prefix: the ranking has to be the very first output,
    // without even the sequence that clears a bar's line.
    EXPECT_EQ(quiet.out.rfind("Round robin of 7 warriors", 0), 0u) << quiet.out;
}

TEST_F(ProgramTest, ReorderedListAndANewcomerKeepTheCommonPairs) {
    const std::string other = dir.file("other.csv");
    ASSERT_EQ(run_tournament(seeded_run(first(5), csv)).status, 0);
    // Reversed, the list runs from the seventh warrior to the first, so the five common ones
    // change both their positions and their order within each pair, and two newcomers join.
    std::vector<std::string> reordered(warriors.rbegin(), warriors.rend());  // 7, one more
    ASSERT_EQ(run_tournament(seeded_run(reordered, other)).status, 0);
    const PairNumbers five = pair_numbers(csv);
    const PairNumbers seven = pair_numbers(other);
    EXPECT_EQ(five.size(), 10u);
    // Only the 10 common pairs are compared out of the 21 played. They can match because a pair's
    // seed comes from the run's seed and the two source hashes, not from list positions. If a pair
    // is missing, at() throws and the test fails.
    for (const auto& [files, numbers] : five) EXPECT_EQ(seven.at(files), numbers);
}

// In benchmark mode the warriors of the list do not meet each other: 2 of them against a set of 3
// make 2*3 = 6 pairs, where a round robin of all five would have 10.
TEST_F(ProgramTest, BenchmarkModePlaysTheListAgainstTheSet) {
    const std::string set = dir.path() + "/set";
    write_warriors(dir, 3, "set/s");
    const RunResult run = run_tournament(
        join(join(quick_options(), {"--seed", "5", "--csv", csv, "--against", set}), first(2)));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        contains(run.out, "Benchmark of 2 warriors against 3: 6 pairs of 20 rounds, seed 5"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "worst: ")) << run.out;
    EXPECT_TRUE(contains(run.out, "best: ")) << run.out;
    const auto rows = read_rows(csv);
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& row : rows) {
        // Unlike in a round robin, the sides of a row have a fixed meaning here: a comes from the
        // list and b from the set.
        EXPECT_TRUE(row.a == warriors[0] || row.a == warriors[1]) << row.a;
        EXPECT_TRUE(contains(row.b, "/set/")) << row.b;
    }
    // The set's warriors are not ranked.
    EXPECT_TRUE(contains(run.out, "\n   2 ")) << run.out;
    EXPECT_FALSE(contains(run.out, "\n   3 ")) << run.out;
}

TEST_F(ProgramTest, BrokenWarriorsAreReportedAndTheOthersPlay) {
    // "frob" is no Redcode instruction, so this file exists but fails to assemble; the next one
    // fails earlier, at opening. Both kinds must leave the other warriors playing.
    const std::string broken = dir.write("broken.red", ";redcode-94\nstart frob 1, 2\nend start\n");
    const std::string missing = dir.file("missing.red");
    const RunResult run =
        run_tournament(join(join(quick_options(), {"--seed", "1"}),
                            {warriors[0], broken, warriors[1], missing, warriors[2]}));
    // Status 3 tells of a run that left out warriors, unlike the 2 given for refused options. The
    // ranking of the three good ones is still printed.
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(contains(run.out, "Round robin of 3 warriors: 3 pairs")) << run.out;
    // The diagnostics are zelkor-server's own.
    for (const std::string& bad : {broken, missing}) {
        const RunResult server =
            run_binary(ZELKOR_SERVER_BIN, join(quick_options(), {"-b", bad, warriors[0]}));
        // Every string contains the empty one, so without this check a silent server would make
        // the comparison below pass for nothing.
        ASSERT_NE(server.err, "");
        EXPECT_TRUE(contains(run.err, server.err)) << run.err << "\n---\n" << server.err;
    }
    // Too few left to play.
    const RunResult alone = run_tournament(join(quick_options(), {warriors[0], broken}));
    EXPECT_EQ(alone.status, 3);
    EXPECT_TRUE(contains(alone.err, "at least two warriors")) << alone.err;
}

TEST_F(ProgramTest, FoldersStandForTheirRedFilesAndRepeatsPlayOnce) {
    // The three sources differ in name and operand. They lie at different depths, and notes.txt
    // sits beside them, so a count of 3 shows both that subfolders are searched and that other
    // files are passed over.
    TempDir tree;
    tree.write("b/z.red", ";name Z\nimp mov.i 0, 1\nend imp\n");
    tree.write("a.red", ";name A\nimp mov.i 0, 2\nend imp\n");
    tree.write("b/c/y.red", ";name Y\nimp mov.i 0, 3\nend imp\n");
    tree.write("notes.txt", "not a warrior");
    const std::string json = dir.file("run.json");
    // The folder already yields all three warriors. a.red is then named again with the same path
    // and z.red through "/./", so a repeat must be recognised by the file it leads to and not only
    // by its spelling.
    const RunResult run =
        run_tournament(join(quick_options(), {"--json", json, tree.path(), tree.path() + "/a.red",
                                              tree.path() + "/./b/z.red"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Round robin of 3 warriors")) << run.out;
    EXPECT_TRUE(contains(run.err, "a.red is " + tree.path() + "/a.red again; it plays once"))
        << run.err;
    const std::string text = read_file(json);
    // The positions in the report show the order within a folder: sorted by path, b/c/y.red comes
    // before b/z.red, although z.red was written first.
    const size_t a = text.find(tree.path() + "/a.red");
    const size_t y = text.find(tree.path() + "/b/c/y.red");
    const size_t z = text.find(tree.path() + "/b/z.red");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, y);
    EXPECT_LT(y, z);
}

TEST_F(ProgramTest, JsonHoldsSettingsWarriorsAndEveryPair) {
    const std::string json = dir.file("run.json");
    const RunResult run = run_tournament(seeded_run(first(4), json, "--json"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = read_file(json);
    for (const char* part :
         {"\"seed\": 42", "\"core_size\": 800", "\"rounds\": 20", "\"formula\": \"(W*W-1)/S\"",
          "\"name\": \"w0\"", "\"author\": \"Test 0\"", "\"formula_score\": ", "\"rank\": 1,",
          "\"mode\": \"round robin\""})
        EXPECT_TRUE(contains(text, part)) << part;
    size_t pairs = 0;
    // Counts the pair objects by their opening text. The search result is assigned to at inside
    // the condition, and ++at moves past the start of the match so that the next search does not
    // find it again. Four warriors give 6.
    for (size_t at = 0; (at = text.find("{\"a\": ", at)) != std::string::npos; ++at) ++pairs;
    EXPECT_EQ(pairs, 6u);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(ProgramTest, OptionErrorsAreRefusedWithStatusTwo) {
    // The first case needs a file that is already there; its contents do not matter, since the
    // refusal comes before any reading.
    std::ofstream(csv) << "anything";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each args list follows the quick options, so a bad value replaces a good one given earlier.
    // Some cases depend on that: -d 5 is only wrong against the warrior length which the quick
    // options have set.
    const std::vector<Case> cases = {
        {{"--csv", csv}, csv + " exists; --resume " + csv + " continues it"},
        {{"-e"}, "\"-e\""},
        {{"-Q", "1"}, "\"-Q\""},
        {{"-s", "0"}, "Option \"-s\" value must be in the range 1 - 1073741824"},
        {{"-d", "5"}, "Warrior distance cannot be smaller than warrior length"},
        {{"-x"}, "Unknown option \"-x\""},
        {{"--preset", "nowhere"}, "unknown preset \"nowhere\"; the presets are: "},
        {{"--jobs", "0"}, "--jobs"},
        {{"-j", "many"}, "--jobs"},
        {{"--seed", "-3"}, "--seed"},
        {{"--sead", "3"}, "--sead"},
        {{"-"}, "standard input cannot be a warrior"},
        {{"--csv", "a.csv", "--resume", "b.csv"}, "name two files"},
        {{"--against", warriors[0]}, "benchmark mode needs"},
        {{"--resume", dir.path()}, "is a folder, not a results file"},
        {{"--resume", dir.file("new.csv"), "--json", dir.file("new.csv")},
         "--json and the results file"},
    };
    for (const Case& c : cases) {
        const RunResult run = run_tournament(join(join(quick_options(), c.args), first(2)));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(contains(run.err, c.message)) << c.message << "\n" << run.err;
        // A refused command line prints nothing on standard output, so a script reading the
        // ranking does not mistake an error for a result.
        EXPECT_EQ(run.out, "") << c.message;
    }
    // --csv has to be the last word here. Anywhere earlier it would take the word after it, a
    // warrior's file, as its value.
    const RunResult no_value = run_tournament(join(first(2), {"--csv"}));
    EXPECT_EQ(no_value.status, 2);
    EXPECT_TRUE(contains(no_value.err, "--csv needs a value")) << no_value.err;
    const RunResult nothing = run_tournament({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_TRUE(contains(nothing.err, "no warrior given"));
    const RunResult help = run_tournament({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "Usage: zelkor-tournament")) << help.out;
    EXPECT_TRUE(contains(help.out, "Presets: 88 94 94nop")) << help.out;
}

TEST_F(ProgramTest, LaterWordsWinAndPresetsAreReadWhereTheyStand) {
    // The file also holds -b and -k, which zelkor-server knows, and the tournament has to accept
    // them when they come from an option file.
    const std::string opt = dir.write("r7.opt", "-r 7 -b -k\n");
    // Runs two warriors with the given options and returns "core_size/rounds" as the results
    // file's header records them, so the checks see the settings the run used and not merely what
    // was parsed.
    auto core_of = [&](const std::vector<std::string>& args) {
        std::filesystem::remove(csv);
        const RunResult run =
            run_tournament(join(join(args, {"--csv", csv, "--seed", "1"}), first(2)));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string header = read_file(csv);
        const size_t at = header.find("core_size=");
        const size_t rounds = header.find("rounds=");
        // Skips the 10 characters of "core_size=" and reads up to the next space: for
        // "core_size=800 " the space lies 13 after at, which leaves a length of 3. The 7 below is
        // the length of "rounds=".
        return header.substr(at + 10, header.find(' ', at) - at - 10) + "/" +
               header.substr(rounds + 7, header.find(' ', rounds) - rounds - 7);
    };
    // Words apply from left to right. A preset after -s 8000 overrides it with 800, one before -s
    // 1600 is overridden, and an option file changes only what it names, so core size 800 stays
    // while the rounds become 7.
    EXPECT_EQ(core_of({"-s", "8000", "--preset", "tiny"}), "800/100");
    EXPECT_EQ(core_of({"--preset", "tiny", "-s", "1600"}), "1600/100");
    EXPECT_EQ(core_of({"--preset", "tiny", "-@", opt}), "800/7");
    EXPECT_EQ(core_of({"--preset", "tiny", "-@", opt, "-r", "3"}), "800/3");
}

TEST_F(ProgramTest, ResumeAfterAStopHalfWayEndsLikeAWholeRun) {
    const std::string whole = dir.file("whole.csv");
    const RunResult reference = run_tournament(seeded_run(warriors, whole));
    ASSERT_EQ(reference.status, 0) << reference.err;

    // What a killed run leaves: the header, ten rows, a row cut short; and,
    // an editor's doing, one row twice.
    std::vector<std::string> lines;
    {
        std::istringstream in(read_file(whole));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // Four header lines (format, settings, seed, column names) and one row for each of the 21
    // pairs. The indices below count on this: row n stands in lines[3 + n].
    ASSERT_EQ(lines.size(), 4u + 21u);
    {
        std::ofstream out(csv, std::ios::binary);
        for (size_t i = 0; i < 4 + 10; ++i) out << lines[i] << "\n";
        // lines[13] is the tenth row, already written by the loop, and lines[14] is the eleventh,
        // cut after 25 characters and without a line feed.
        out << lines[13] << "\n" << lines[14].substr(0, 25);
    }
    // Neither options nor a seed are given: a resumed run takes them from the file's header.
    const RunResult run = run_tournament(join({"--resume", csv}, warriors));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "cut short")) << run.err;
    EXPECT_TRUE(contains(run.err, "1 rows of " + csv + " repeat others")) << run.err;
    // The repeated row counts once and the cut one not at all, so 10 pairs are done and 21 - 10 =
    // 11 remain.
    EXPECT_TRUE(contains(run.err, "10 pairs done, 11 to play")) << run.err;
    EXPECT_EQ(run.out, reference.out);
    std::vector<std::string> rows = sorted_csv_rows(csv);
    // Resuming leaves the repeated row in the file, so it is dropped here before comparing. unique
    // only removes neighbours, which is why the rows have to be sorted first.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    EXPECT_EQ(rows, sorted_csv_rows(whole));

    // Nothing left: nothing is played, the ranking is printed again.
    const RunResult again = run_tournament(join({"--resume", csv}, warriors));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, reference.out);
    EXPECT_TRUE(contains(again.err, "21 pairs done, 0 to play")) << again.err;
}

TEST_F(ProgramTest, InterruptedRunKeepsItsPairsAndResumes) {
    // Enough work that the signal comes in the middle: long battles of many
    // rounds on two threads.
    const std::vector<std::string> slow = {"-s", "800", "-c", "8000", "-p",     "80", "-l", "20",
                                           "-d", "20",  "-r", "600",  "--seed", "9",  "-j", "2"};
    const std::string whole = dir.file("whole.csv");
    StartedProcess process(TOURNAMENT_BIN, join(join(slow, {"--csv", csv}), warriors));
    // Wait for some rows, then interrupt as Ctrl-C does. (How long the rows
    // take depends on the machine and its load: the wait ends on the rows,
    // and the bound only keeps a run that writes none from hanging the test.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (csv_rows(csv).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    process.signal(SIGINT);
    const RunResult stopped = process.wait();
    // On a fast machine the run may finish before the signal reaches it; then there is nothing to
    // check, which is no failure.
    if (stopped.status == 0) GTEST_SKIP() << "the run ended before the signal arrived";
    // 130 is the shell's convention for a program ended by SIGINT: 128 plus signal number 2.
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_TRUE(contains(stopped.err, "interrupted: ")) << stopped.err;
    EXPECT_TRUE(contains(stopped.err, "--resume " + csv + " continues")) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    const size_t kept = csv_rows(csv).size();
    EXPECT_GE(kept, 2u);
    // Fewer than all 21 pairs must be there, or the resumed run below would have nothing left to
    // play.
    EXPECT_LT(kept, 21u);
    EXPECT_EQ(read_file(csv).back(), '\n');  // whole rows only

    const RunResult resumed = run_tournament(join({"--resume", csv}, warriors));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // The same options and seed in one go serve as the yardstick: stopping and resuming must
    // change neither the rows nor the ranking.
    const RunResult reference = run_tournament(join(join(slow, {"--csv", whole}), warriors));
    ASSERT_EQ(reference.status, 0);
    EXPECT_EQ(sorted_csv_rows(csv), sorted_csv_rows(whole));
    EXPECT_EQ(resumed.out, reference.out);
}

TEST_F(ProgramTest, HillWorkflowPlaysOnlyTheChallengersPairs) {
    // The hill: warriors 0 .. 5. Warrior 0 is pushed off, 6 arrives.
    ASSERT_EQ(run_tournament(seeded_run(first(6), csv)).status, 0);
    const std::vector<std::string> hill(warriors.begin() + 1, warriors.end());
    const RunResult run = run_tournament(join({"--resume", csv}, hill));
    ASSERT_EQ(run.status, 0) << run.err;
    // Warriors 1 to 5 have met in the first run, 5*4/2 = 10 pairs. Only the newcomer's 5 pairs are
    // left, and the 5 rows of warrior 0 no longer count.
    EXPECT_TRUE(contains(run.err, "10 pairs done, 5 to play")) << run.err;
    EXPECT_TRUE(contains(run.err, "5 rows of " + csv + " are of warriors no longer in the run"))
        << run.err;
    EXPECT_EQ(csv_rows(csv).size(), 15u + 5u);  // the old rows stay

    const RunResult fresh = run_tournament(seeded_run(hill, dir.file("fresh.csv")));
    // Equal to a run that never saw warrior 0, so the rows left in the file have no influence on
    // the scores.
    EXPECT_EQ(run.out, fresh.out);
}

TEST_F(ProgramTest, AChangedWarriorFileIsPlayedAgain) {
    ASSERT_EQ(run_tournament(seeded_run(first(4), csv)).status, 0);
    // A comment changes the file but not the warrior's instructions. Rows are matched by source
    // hash, so even this makes the 3 pairs of warriors[2] unplayed, while the other 3 of the 6
    // stay done.
    std::ofstream(warriors[2], std::ios::app) << "; tuned\n";
    const RunResult run = run_tournament(join({"--resume", csv}, first(4)));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "3 pairs done, 3 to play")) << run.err;
    const RunResult fresh = run_tournament(seeded_run(first(4), dir.file("fresh.csv")));
    EXPECT_EQ(run.out, fresh.out);
}

TEST_F(ProgramTest, ResumeRefusesWhatItCannotContinue) {
    ASSERT_EQ(run_tournament(seeded_run(first(3), csv)).status, 0);
    const std::string good = read_file(csv);
    struct Case {
        std::vector<std::string> args;
        std::string file;  // the file's text; empty: the good one
        std::string message;
    };
    // The first pair again with a win turned into a tie (and a check value
    // that fits, as a writer with other numbers would write it).
    const std::string conflicting = [&] {
        tournament::ResultsRow row = read_rows(csv)[0];
        // A reference, so the decrement changes the row itself. One win less and one tie more keep
        // the sum equal to the rounds; otherwise the reader would refuse the row for its numbers
        // before noticing that it contradicts another.
        int32_t& wins = row.a_wins != 0 ? row.a_wins : row.b_wins;
        --wins;
        ++row.ties;
        std::string text = tournament::format_row(row);
        // Removes the line feed that format_row ends with; the case below adds it again.
        text.pop_back();
        return text;
    }();
    const std::vector<Case> cases = {
        {{"-r", "30"}, "", "-r 20 there, 30 here"},
        {{"-f"}, "", "-f off there, on here"},
        {{"--seed", "43"}, "", "was played with seed 42, not 43"},
        {{}, "hello\n", "not a results file"},
        {{}, good + "garbage\n" + csv_rows(csv)[0] + "\n", "line 8: 1 fields"},
        {{},
         good.substr(0, good.find("# seed")) + "# seed 41\n" + good.substr(good.find("a,b,")),
         "line 5: the pair's seed is not the one"},
        {{}, good + conflicting + "\n", "line 8: the pair "},
    };
    for (const Case& c : cases) {
        if (!c.file.empty()) std::ofstream(csv, std::ios::binary) << c.file;
        const RunResult run = run_tournament(join(join({"--resume", csv}, c.args), first(3)));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(contains(run.err, c.message)) << c.message << "\n" << run.err;
        // Puts the good file back, since the next case may have no text of its own and would
        // otherwise meet the broken one.
        std::ofstream(csv, std::ios::binary) << good;
    }
}
