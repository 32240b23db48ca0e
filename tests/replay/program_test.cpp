// zelkor-replay as a user runs it: its standard output, its complaints and
// exit statuses for bad command lines, warriors and output files, and the
// split of the words between its own options and zelkor's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

// A status of -1 means the command did not exit normally, so it can never match the statuses 0 to
// 3 that the cases expect.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Only the work directory itself is created, on each call, which is harmless when it exists.
// Directories inside the name are not made: Complaints counts on that for its page under
// no/such/dir.
std::string work_file(const std::string& name) {
    std::filesystem::create_directories(ZELKOR_TEST_WORK_DIR);
    return std::string(ZELKOR_TEST_WORK_DIR) + "/" + name;
}

// A file that cannot be opened reads as an empty string, not as an error, so an exit status has to
// be checked along with the contents. Binary mode keeps the bytes as written.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// CTest runs the cases as processes at once: each has files of its own.
ProgramRun replay_program(const std::string& args, const std::string& before = "") {
    static int runs = 0;
    const std::string tag = std::to_string(getpid()) + "_" + std::to_string(runs++);
    const std::string out = work_file("program_" + tag + ".out");
    const std::string err = work_file("program_" + tag + ".err");
    const std::string command = before + std::string(ZELKOR_REPLAY_BIN) + " " + args + " >" +
                                out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

std::string warrior(const char* name) {
    return std::string(ZELKOR_WARRIORS_DIR) + "/" + name;
}

TEST(Program, ReportsTheRound) {
    const std::string page = work_file("report.html");
    // The text can be compared exactly because the warriors never meet: with 800 cells, 30 cycles
    // and the second warrior at 400, the imp gets no further than cell 30 and the bombs fall from
    // 404 to 440.
    const ProgramRun run = replay_program("-s 800 -c 30 -F 400 --html " + page + " " +
                                          warrior("imp.red") + " " + warrior("dwarf.red"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "1 Little Imp: alive at the end\n2 Pebble: alive at the end\n"
              "Tie after 30 cycles: Little Imp and Pebble alive\n");
    EXPECT_EQ(run.err, "");
    const std::string html = read_file(page);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("\"cycles\":30,"), std::string::npos);
    // One self-contained file: nothing is fetched from elsewhere.
    for (const char* outside : {"src=", "href=", "http:", "https:", "@import"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

// Names are the warriors' own text: markup stays text, UTF-8 stays UTF-8,
// other bytes become Latin-1 letters, and nothing ends the data's script.
TEST(Program, NamesAreTextInThePage) {
    const std::string markup = work_file("markup.red"), latin1 = work_file("latin1.red");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program reads it. A hex escape runs on through hex digits: these end safely because a
    // backslash or the letter l follows.
    std::ofstream(markup) << ";name </script><b>M\xc3\xbcller & \"Co\"\nmov.i 0, 1\n";
    std::ofstream(latin1) << ";name Gr\xfcn\nmov.i 0, 1\n";
    const std::string page = work_file("names.html");
    ASSERT_EQ(replay_program("-c 5 --html " + page + " " + markup + " " + latin1).status, 0);
    const std::string html = read_file(page);
    EXPECT_EQ(html.find("</script><b>"), std::string::npos);
    EXPECT_NE(
        html.find(
            "\"name\":\"\\u003c/script\\u003e\\u003cb\\u003eM\xc3\xbcller \\u0026 \\\"Co\\\"\""),
        std::string::npos);
    // The lone byte FC is not valid UTF-8 and arrives as an escape, while the two-byte letter in
    // the first name passes through as it was.
    EXPECT_NE(html.find("\"name\":\"Gr\\u00fcn\""), std::string::npos);
}

// The round's data in a page: from the starting map to the end of the data
// (the command line before it names the page's own file).
std::string round_data(const std::string& html) {
    const size_t from = html.find("\"base\":");
    return from == std::string::npos ? "" : html.substr(from, html.find("</script>", from) - from);
}

TEST(Program, SameSeedSamePage) {
    const std::string first = work_file("seed1.html"), second = work_file("seed2.html");
    const std::string warriors = warrior("dwarf.red") + " " + warrior("paper.red");
    ASSERT_EQ(replay_program("--seed 99 -r 3 --round 3 --html " + first + " " + warriors).status,
              0);
    const ProgramRun again =
        replay_program("--seed=99 --round 3 --html " + second + " -r 3 " + warriors);
    ASSERT_EQ(again.status, 0);
    EXPECT_NE(round_data(read_file(first)), "");
    EXPECT_EQ(round_data(read_file(first)), round_data(read_file(second)));
    // Without -r, the battle has the rounds it takes to reach --round.
    EXPECT_EQ(replay_program("--seed 99 --round 3 --html " + second + " " + warriors).out,
              again.out);
}

TEST(Program, Complaints) {
    struct Case {
        std::string args;
        int status;
        std::string in_err;
    };
    const std::string imp = warrior("imp.red"), page = work_file("complaint.html");
    const std::string broken = work_file("broken.red");
    std::ofstream(broken) << ";redcode-94\nstart mov.q 0, 1\nzonk\n";
    const std::vector<Case> cases = {
        {imp, 2, "nothing to write: give --png FILE, --html FILE or both"},
        {"--html " + page, 2, "give 1 to 36 warrior files"},
        {"--html " + page + " -x " + imp, 2, "Unknown option \"-x\""},
        {"--html " + page + " -r " + imp, 2, "Bad argument for \"-r\" switch"},
        {"--html " + page + " -r 5", 2, "give 1 to 36 warrior files"},
        {"--html " + page + " -e " + imp, 2, "the battle options cannot be used"},
        {"--html " + page + " --bogus " + imp, 2, "--bogus"},
        {"--html " + page + " --round 0 " + imp, 2, "--round"},
        {"--html " + page + " --round x " + imp, 2, "--round"},
        {"--html " + page + " --round 3 -r 2 " + imp, 2, "--round 3 is past the battle's 2 rounds"},
        {"--html " + page + " -s 2000000 " + imp, 2, "too large to draw"},
        {"--html " + page + " - ", 2, "standard input"},
        {"--html", 2, "--html"},
        {"--html " + page + " " + work_file("missing.red"), 3,
         "missing.red cannot be read\nzelkor-replay: a warrior file could not be read; nothing "
         "was played"},
        {"--html " + page + " " + broken, 3, "nothing was played"},
        {"--html " + work_file("no/such/dir/x.html") + " " + imp, 1, "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = replay_program(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
    }
    // The broken warrior's own diagnostics, then which file it was.
    const std::string err = replay_program("--html " + page + " " + imp + " " + broken).err;
    EXPECT_NE(err.find("Missing 'modifier'"), std::string::npos) << err;
    EXPECT_NE(err.find("zelkor-replay: " + broken + " cannot be used\n"), std::string::npos) << err;
}

// Both options succeed with no warrior and no output file, though a battle without them is refused
// with status 2.
TEST(Program, HelpAndVersion) {
    const ProgramRun help = replay_program("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zelkor-replay", 0), 0u);
    const ProgramRun version = replay_program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zelkor-replay ", 0), 0u);
}

TEST(Program, WordsSplitByForm) {
    const replay::CommandLine line = replay::parse_command_line(
        {"-r", "5", "--round", "2", "-bk", "-@", "x.opt", "--png=a.png", "-=", "W", "w1.red",
         "--seed", "3", "w2.red", "--", "--odd.red"});
    EXPECT_EQ(line.battle_words,
              (std::vector<std::string>{"-r", "5", "-bk", "-@", "x.opt", "-=", "W"}));
    EXPECT_EQ(line.warriors, (std::vector<std::string>{"w1.red", "w2.red", "--odd.red"}));
    EXPECT_EQ(line.round, 2);
    EXPECT_EQ(line.png, "a.png");
    ASSERT_TRUE(line.seed.has_value());
    EXPECT_EQ(*line.seed, 3);
}

// Seeds are 0 .. 4294967295, checked after reading, never saturated.
TEST(Program, SeedRange) {
    for (const char* good : {"0", "4294967295", "1893355"}) {
        const auto line = replay::parse_command_line({"--seed", good, "w.red"});
        EXPECT_EQ(std::to_string(*line.seed), good);
    }
    for (const char* bad : {"-1", "4294967296", "9223372036854775807",
                            "100000000000000000000000", "12a", "+5", "0x10", " 7"}) {
        SCOPED_TRACE(bad);
        try {
            replay::parse_command_line({"--seed", bad, "w.red"});
            ADD_FAILURE() << "accepted";
        } catch (const replay::UsageError& error) {
            EXPECT_NE(std::string(error.what()).find("is not a seed (a whole number from 0 to "
                                                     "4294967295)"),
                      std::string::npos)
                << error.what();
        }
    }
}

// An empty or missing value is refused with the option's name, and never
// takes the next option for its value.
TEST(Program, EmptyValuesNameTheOption) {
    const std::string imp = warrior("imp.red"), page = work_file("empty.html");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--png= --html " + page + " " + imp, "--png needs a value, not an empty word"},
        {"--html= " + imp, "--html needs a value, not an empty word"},
        {"--seed= --html " + page + " " + imp, "--seed needs a value, not an empty word"},
        {"--html --png x.png " + imp, "--html needs a value (not the option --png)"},
        {"--html " + page + " --round", "--round needs a value"},
        {"--html '' " + imp, "--html needs a value, not an empty word"},
        {"--script-nonce '\"><b>' --html " + page + " " + imp, "--script-nonce: a nonce is"},
        {"--hide-code 3 --html " + page + " " + imp, "--hide-code 3: there is 1 warrior"},
    };
    for (const auto& [args, complaint] : cases) {
        SCOPED_TRACE(args);
        const ProgramRun run = replay_program(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("zelkor-replay: " + complaint), std::string::npos) << run.err;
    }
}

// Control bytes and escape sequences from names and paths reach the
// terminal escaped.
TEST(Program, ControlBytesPrintedEscaped) {
    const std::string odd = work_file("odd.red");
    std::ofstream(odd) << ";name \x1b[31mRed\x07" "Bell\x7f\xc2\x9b\n;author A\\B\nmov.i 0, 1\n";
    const std::string page = work_file("odd.html");
    const ProgramRun run = replay_program("-c 5 -F 100 --html " + page + " " + odd + " " + odd);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "1 \\x1b[31mRed\\x07Bell\\x7f\\xc2\\x9b: alive at the end");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    // A path with a line feed and an escape in it, in a complaint.
    const ProgramRun missing = replay_program("--html " + page + " '" + work_file("no\nsuch\x1b") + "'");
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no\\x0asuch\\x1b cannot be read"), std::string::npos)
        << missing.err;
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos);
}

// --png and --html naming one file, by any spelling, are refused before
// anything is played; so is an output that is one of the warriors.
TEST(Program, OneFileForTwoOutputsIsRefused) {
    const std::string dir = work_file("same");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/out.png";
    std::ofstream(file) << "old";
    std::filesystem::create_symlink("out.png", dir + "/link.png");
    std::filesystem::create_hard_link(file, dir + "/hard.png");
    const std::string imp = warrior("imp.red");
    for (const std::string& other :
         {file, dir + "/./out.png", dir + "/../same/out.png", dir + "/link.png", dir + "/hard.png"}) {
        SCOPED_TRACE(other);
        const ProgramRun run = replay_program("--png " + file + " --html " + other + " " + imp);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--png and --html name the same file"), std::string::npos)
            << run.err;
    }
    // Not there yet: the paths decide.
    const ProgramRun fresh =
        replay_program("--png " + dir + "/new.png --html " + dir + "/./new.png " + imp);
    EXPECT_EQ(fresh.status, 2);
    EXPECT_NE(fresh.err.find("name the same file"), std::string::npos) << fresh.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/new.png"));
    // A warrior as an output.
    const std::string copy = dir + "/imp.red";
    std::filesystem::copy_file(imp, copy);
    const ProgramRun input = replay_program("--html " + dir + "/./imp.red " + copy);
    EXPECT_EQ(input.status, 2);
    EXPECT_NE(input.err.find("which is read"), std::string::npos) << input.err;
    EXPECT_EQ(read_file(copy), read_file(imp));
    EXPECT_EQ(read_file(file), "old");
}

// An output is replaced whole or not at all: a write that fails (here past
// a file size limit) leaves the old file and no temporary one.
TEST(Program, OutputsReplacedWholeOrNotAtAll) {
    const std::string dir = work_file("atomic");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string page = dir + "/page.html";
    const std::string warriors = warrior("dwarf.red") + " " + warrior("paper.red");
    std::ofstream(page) << "old page";
    // Files of at most 64 blocks (of 512 bytes in sh, of 1 KiB in bash: far
    // less than the page either way), with the signal for a write past it
    // ignored: the write fails.
    const ProgramRun failing = replay_program("-F 4000 --html " + page + " " + warriors,
                                              "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(failing.status, 1);
    EXPECT_NE(failing.err.find("cannot write " + page + ": File too large"), std::string::npos)
        << failing.err;
    EXPECT_EQ(read_file(page), "old page");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
#ifdef ZELKOR_REPLAY_PNG
    const std::string picture = dir + "/core.png";
    std::ofstream(picture) << "old picture";
    const ProgramRun png = replay_program("-F 4000 --png " + picture + " " + warriors,
                                          "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_EQ(png.status, 1);
    EXPECT_NE(png.err.find("cannot write " + picture), std::string::npos) << png.err;
    EXPECT_EQ(read_file(picture), "old picture");
    std::filesystem::remove(picture);
#endif
    // And a write that succeeds replaces it, keeping its permissions.
    std::filesystem::permissions(page, std::filesystem::perms(0640));
    ASSERT_EQ(replay_program("-F 4000 --html " + page + " " + warriors).status, 0);
    EXPECT_EQ(read_file(page).rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(std::filesystem::status(page).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
}

TEST(Program, StandardOutputThatCannotBeWritten) {
    const std::string err = work_file("full.err");
    const std::string command = std::string(ZELKOR_REPLAY_BIN) + " -c 5 --html " +
                                work_file("full.html") + " " + warrior("imp.red") +
                                " >/dev/full 2>" + err;
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(read_file(err).find("zelkor-replay: cannot write standard output: No space left"),
              std::string::npos)
        << read_file(err);
    for (const char* option : {"--help", "--version"}) {
        const std::string again =
            std::string(ZELKOR_REPLAY_BIN) + " " + option + " >/dev/full 2>/dev/null";
        const int code = std::system(again.c_str());
        EXPECT_EQ(WIFEXITED(code) ? WEXITSTATUS(code) : -1, 1) << option;
    }
}

// The fields of a CSV line without quotes (the rows of the tournament below
// have none).
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// Every pair of a small seeded tournament, watched round by round, adds up
// to its row: through --pair with the results file, and through --seed with
// the row's seed and the warriors in the other order.
TEST(Program, TournamentPairsWatchedAddUpToTheirRows) {
#ifndef ZELKOR_TOURNAMENT_BIN
    GTEST_SKIP() << "zelkor-tournament is not built";
#else
    const std::string results = work_file("pairs.csv"), report = work_file("pairs.json");
    std::filesystem::remove(results);
    const std::string options = "-r 5 -c 20000";
    const std::string files = warrior("dwarf.red") + " " + warrior("imp.red") + " " +
                              warrior("paper.red") + " " + warrior("scanner.red");
    const std::string command = std::string(ZELKOR_TOURNAMENT_BIN) + " " + options +
                                " --seed 4242 --quiet --csv " + results + " --json " + report +
                                " " + files +
                                " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::stringstream csv(read_file(results));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(csv, line);)
        if (!line.empty() && line[0] != '#' && line.rfind("a,b,", 0) != 0)
            rows.push_back(fields_of(line));
    ASSERT_EQ(rows.size(), 6u);
    const std::string picture = work_file("pairs.png");
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 11u);
        const std::string &a = row[0], &b = row[1], &seed = row[6];
        const std::string &a_name = row[9], &b_name = row[10];
        SCOPED_TRACE(a_name + " vs " + b_name + ", seed " + seed);
        for (const bool by_seed : {false, true}) {
            int a_wins = 0, b_wins = 0, ties = 0;
            for (int round = 1; round <= 5; ++round) {
                // The files in either order give the row's battle.
                const std::string pair = round % 2 ? a + " " + b : b + " " + a;
                const ProgramRun run = replay_program(
                    (by_seed ? options + " --seed " + seed : "--pair " + results) +
                    " --round " + std::to_string(round) + " --png " + picture + " " + pair);
                ASSERT_EQ(run.status, 0) << run.err;
                if (by_seed) {
                    EXPECT_EQ(run.err, "zelkor-replay: seed " + seed + "\n");
                }
                const std::string outcome = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
                if (outcome.rfind("Tie after", 0) == 0)
                    ++ties;
                else if (outcome.rfind(a_name + " wins", 0) == 0)
                    ++a_wins;
                else if (outcome.rfind(b_name + " wins", 0) == 0)
                    ++b_wins;
                else
                    ADD_FAILURE() << outcome;
            }
            EXPECT_EQ(std::to_string(a_wins), row[3]) << (by_seed ? "--seed" : "--pair");
            EXPECT_EQ(std::to_string(b_wins), row[4]) << (by_seed ? "--seed" : "--pair");
            EXPECT_EQ(std::to_string(ties), row[5]) << (by_seed ? "--seed" : "--pair");
        }
    }

    // Output lines and colours are numbered in the order played, whatever
    // the order given; the page's command plays the round again.
    const std::string page = work_file("pairs.html");
    const ProgramRun one = replay_program("--pair " + results + " --html " + page + " " +
                                          warrior("imp.red") + " " + warrior("dwarf.red"));
    const ProgramRun other = replay_program("--pair " + results + " --html " + page + " " +
                                            warrior("dwarf.red") + " " + warrior("imp.red"));
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, other.out);
    const std::string html = read_file(page);
    std::string imp_and_dwarf_seed;
    for (const auto& row : rows)
        if ((row[9] == "Pebble" && row[10] == "Little Imp") ||
            (row[9] == "Little Imp" && row[10] == "Pebble"))
            imp_and_dwarf_seed = row[6];
    EXPECT_NE(html.find("\"command\":\"zelkor-replay -r 5 -s 8000 -c 20000 -p 8000 -l 100 -d "
                        "100 -S 500 --seed " +
                        imp_and_dwarf_seed + " --round 1 --html " + page + " "),
              std::string::npos);

    // The format that adds a check column is read as well.
    std::string text = read_file(results);
    std::stringstream in(text);
    std::string upgraded;
    for (std::string line; std::getline(in, line);) {
        if (line == "# zelkor-tournament results 1")
            line = "# zelkor-tournament results 2";
        else if (line.rfind("a,b,", 0) == 0)
            line += ",check";
        else if (!line.empty() && line[0] != '#')
            line += ",0123abcd";
        upgraded += line + "\n";
    }
    const std::string second = work_file("pairs2.csv");
    std::ofstream(second) << upgraded;
    EXPECT_EQ(replay_program("--pair " + second + " --html " + page + " " + warrior("imp.red") +
                             " " + warrior("dwarf.red"))
                  .out,
              one.out);

    // And the JSON report.
    EXPECT_EQ(replay_program("--pair " + report + " --html " + page + " " + warrior("imp.red") +
                             " " + warrior("dwarf.red"))
                  .out,
              one.out);
    EXPECT_EQ(round_data(read_file(page)), round_data(html));

    // What --pair refuses.
    const std::string garbage = work_file("garbage.csv");
    std::ofstream(garbage) << "a,b,c\n1,2,3\n";
    const std::string bad_json = work_file("bad.json");
    std::ofstream(bad_json) << "{\"program\": \"zelkor-tournament\", \"settings\": [1,\n";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"--pair " + results + " " + warrior("imp.red") + " " + warrior("imp.red"),
         "has no row for this pair"},
        {"--pair " + garbage + " " + warrior("imp.red") + " " + warrior("dwarf.red"),
         "not a results file of zelkor-tournament"},
        {"--pair " + report + " " + warrior("imp.red") + " " + warrior("imp.red"),
         "has no pair of these two warriors"},
        {"--pair " + bad_json + " " + warrior("imp.red") + " " + warrior("dwarf.red"),
         "not a JSON report of zelkor-tournament"},
        {"--pair " + work_file("nosuch.csv") + " " + warrior("imp.red") + " " + warrior("dwarf.red"),
         "cannot read the results file"},
        {"--pair " + results + " " + warrior("imp.red"), "--pair takes the pair's two warrior files"},
        {"--pair " + results + " --seed 5 " + warrior("imp.red") + " " + warrior("dwarf.red"),
         "give no --seed"},
        {"--pair " + results + " -r 3 " + warrior("imp.red") + " " + warrior("dwarf.red"),
         "give no battle options"},
        {"--pair " + results + " --round 6 " + warrior("imp.red") + " " + warrior("dwarf.red"),
         "--round 6 is past the battle's 5 rounds"},
    };
    for (const auto& [args, complaint] : refused) {
        SCOPED_TRACE(args);
        const ProgramRun run = replay_program(args + " --html " + page);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(complaint), std::string::npos) << run.err;
    }
#endif
}

// The peak memory (KiB) of one run of the program, its output thrown away.
long peak_kib(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = ZELKOR_REPLAY_BIN;
    argv.push_back(program.data());
    std::vector<std::string> words = args;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// --recording-limit bounds what the program holds and the page: between
// limits of 1 and 8 MB the peak memory grows by about the difference, not a
// multiple of it, and the page is about the limit. (How much more than the
// difference depends on the allocator and the machine's page settings:
// 0.8 times here, 1.2 times on another machine; twice is the bound.)
TEST(Program, RecordingLimitBoundsMemoryAndPage) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed memory in quarantine: peaks say nothing.
    GTEST_SKIP() << "peak memory is not measured under AddressSanitizer";
#endif
    const std::string page = work_file("limit.html");
    auto run = [&](const char* limit) {
        return peak_kib({"-c", "1000000", "-F", "4000", "--recording-limit", limit, "--html", page,
                         warrior("paper.red"), warrior("paper.red")});
    };
    const long small = run("1");
    const auto small_page = std::filesystem::file_size(page);
    const long large = run("8");
    const auto large_page = std::filesystem::file_size(page);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_LE(large - small, 7 * 1024 * 2) << small << " KiB, then " << large << " KiB";
    EXPECT_LE(small_page, (1u << 20) + (256u << 10));
    EXPECT_GT(large_page, 8u << 20);  // the round is longer than the limit ...
    EXPECT_LE(large_page, (8u << 20) + (256u << 10));  // ... and the page near it
}

// Without --seed the clock's second is taken, printed, and written into the
// page's command, which plays the same round again.
TEST(Program, ClockSeedIsPrintedAndReproduces) {
    const std::string page = work_file("clock.html"), again = work_file("clock_again.html");
    const std::string warriors = warrior("dwarf.red") + " " + warrior("paper.red");
    const ProgramRun run = replay_program("-c 3000 --html " + page + " " + warriors);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.err.rfind("zelkor-replay: seed ", 0), 0u) << run.err;
    const std::string seed = run.err.substr(20, run.err.size() - 21);
    const std::string html = read_file(page);
    EXPECT_NE(html.find("\"seed\":" + seed + ","), std::string::npos);
    EXPECT_NE(html.find("\"command\":\"zelkor-replay -c 3000 --seed " + seed + " --round 1 "),
              std::string::npos);
    const ProgramRun replayed =
        replay_program("-c 3000 --seed " + seed + " --html " + again + " " + warriors);
    EXPECT_EQ(replayed.out, run.out);
    EXPECT_EQ(round_data(read_file(again)), round_data(html));
    // Fixed placement has no seed to print.
    EXPECT_EQ(replay_program("-c 30 -F 400 --html " + page + " " + warriors).err, "");
}

}  // namespace
