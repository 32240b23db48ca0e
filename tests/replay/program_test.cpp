// zelkor-replay as a user runs it: its standard output, its complaints and
// exit statuses for bad command lines, warriors and output files, and the
// split of the words between its own options and zelkor's.
#include <gtest/gtest.h>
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
ProgramRun replay_program(const std::string& args) {
    static int runs = 0;
    // The process id separates test processes and the counter separates runs within one: the first
    // two runs of process 1234 are tagged 1234_0 and 1234_1.
    const std::string tag = std::to_string(getpid()) + "_" + std::to_string(runs++);
    const std::string out = work_file("program_" + tag + ".out");
    const std::string err = work_file("program_" + tag + ".err");
    // The shell splits the line, so args may hold several words, but a path with spaces or shell
    // characters would come apart. Input from /dev/null keeps the program from waiting on a
    // terminal.
    const std::string command =
        std::string(ZELKOR_REPLAY_BIN) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked. Both files
    // are read here, before they are removed below.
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

TEST(Program, SameSeedSamePage) {
    const std::string first = work_file("seed1.html"), second = work_file("seed2.html");
    const std::string warriors = warrior("dwarf.red") + " " + warrior("paper.red");
    ASSERT_EQ(replay_program("--seed 99 -r 3 --round 3 --html " + first + " " + warriors).status,
              0);
    // The same battle in other words: the seed joined by an equals sign, and -r moved behind the
    // page. The pages go to different paths, so equality also shows that the output path leaves no
    // trace in them.
    const ProgramRun again =
        replay_program("--seed=99 --round 3 --html " + second + " -r 3 " + warriors);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(read_file(first), read_file(second));
    // Without -r, the battle has the rounds it takes to reach --round.
    EXPECT_EQ(replay_program("--seed 99 --round 3 --html " + second + " " + warriors).out,
              again.out);
}

TEST(Program, Complaints) {
    // The expected statuses fall into three groups: 2 for a command line that is refused, 3 for a
    // warrior that cannot be used, 1 for a page that cannot be written. A -r takes the next word
    // whatever it is, so "-r" before the imp's path is a bad argument, and "-r 5" alone leaves no
    // warriors.
    struct Case {
        std::string args;
        int status;
        std::string in_err;
    };
    const std::string imp = warrior("imp.red"), page = work_file("complaint.html");
    const std::string broken = work_file("broken.red");
    // The file has to exist before the table is run, unlike missing.red, which must never be
    // written.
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
        {"--html " + page + " " + work_file("missing.red"), 3, "nothing was played"},
        {"--html " + page + " " + broken, 3, "nothing was played"},
        {"--html " + work_file("no/such/dir/x.html") + " " + imp, 1, "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = replay_program(c.args);
        // EXPECT rather than ASSERT lets the remaining cases run after one fails, and the trace
        // names the command line at fault.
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

// Single-dash words go to the battle with their values, as in "-@ x.opt" and "-= W"; double-dash
// words are replay's own. The -3 after --seed is its value, not an option, and after a bare --
// even --odd.red is a warrior.
TEST(Program, WordsSplitByForm) {
    const replay::CommandLine line = replay::parse_command_line(
        {"-r", "5", "--round", "2", "-bk", "-@", "x.opt", "--png=a.png", "-=", "W", "w1.red",
         "--seed", "-3", "w2.red", "--", "--odd.red"});
    EXPECT_EQ(line.battle_words,
              (std::vector<std::string>{"-r", "5", "-bk", "-@", "x.opt", "-=", "W"}));
    EXPECT_EQ(line.warriors, (std::vector<std::string>{"w1.red", "w2.red", "--odd.red"}));
    EXPECT_EQ(line.round, 2);
    EXPECT_EQ(line.png, "a.png");
    // ASSERT stops the case here if there is no seed, since dereferencing an empty optional is
    // undefined.
    ASSERT_TRUE(line.seed.has_value());
    EXPECT_EQ(*line.seed, -3);
}

}  // namespace
