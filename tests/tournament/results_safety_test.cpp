// zelkor-tournament keeping its results safe: rows found by content however
// the folder is typed, compaction, the lock against a second runner (and two
// runners started at once), malformed rows that stop the run with the file
// untouched, the JSON report replaced only when complete, outputs compared
// as files, bounded and non-regular inputs, read-only files, standard output
// that cannot be written, and names shown escaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "results_file.h"
#include "tournament_support.h"

using namespace tournament_test;
namespace fs = std::filesystem;

namespace {

// The first list is taken by value, so the caller's vector stays as it was and calls can be
// nested. Order matters: the second list goes after the first, which is how options end up ahead
// of the warrior files.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A plain substring test: an empty `part` is found in every text, and nothing in `part` acts as a
// pattern.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// getline drops the line feed, so a text that ends in one and the same text without it give the
// same vector. A carriage return stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ends every line with a line feed, the last included. lines_of followed by joined_lines therefore
// gives back the same bytes only for a text that ended in one; a test that needs an unterminated
// last line has to cut the line feed off itself.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The program under `sh -c SCRIPT`, the program's path as $0 and `args` as
// "$@": for redirections and limits the plain runner cannot set.
RunResult run_in_shell(const std::string& script, const std::vector<std::string>& args,
                       const std::string& cwd = "") {
    // With `sh -c`, the first word after the script becomes $0 and the rest start at $1. The
    // scripts use `exec`, so the program replaces the shell, inherits its limits, ignored signals
    // and redirections, and its exit status is the one that comes back.
    return run_binary("/bin/sh", join({"-c", script, TOURNAMENT_BIN}, args), cwd);
}

// The program run as the user "nobody" when the tests run as root, so that
// file permissions apply to it.
RunResult run_without_privileges(const std::vector<std::string>& args) {
    // Root passes file permission checks, so a mode of 0444 would stop nothing. An ordinary user
    // is already bound by them and runs the program directly.
    if (geteuid() != 0) return run_tournament(args);
    // The group and the supplementary groups are dropped as well; otherwise access could still be
    // granted through a group root belongs to.
    return run_binary("/usr/bin/setpriv",
                      join({"--reuid=65534", "--regid=65534", "--clear-groups", TOURNAMENT_BIN},
                           args));
}

// Gives each test its own folder with six warriors under hill/ and a path for a results file that
// does not exist yet. Most tests first fill that file through play_whole, then damage, lock or
// move something and run the program again.
class SafetyTest : public testing::Test {
  protected:
    // Must stay the first member: members are initialised in the order they are declared, and the
    // two below call into this one.
    TempDir dir;
    std::vector<std::string> warriors = write_warriors(dir, 6, "hill/w");
    std::string csv = dir.file("results.csv");

    // Puts the quick options and a fixed seed in front of `rest`. Two runs with these settings
    // over the same warriors can then be compared byte for byte, which the ranking checks rely on.
    std::vector<std::string> seeded(const std::vector<std::string>& rest) const {
        return join(join(quick_options(), {"--seed", "42"}), rest);
    }
    // A whole run of the hill into `file`; its ranking.
    std::string play_whole(const std::string& file) {
        const RunResult run = run_tournament(seeded(join({"--csv", file}, warriors)));
        // EXPECT and not ASSERT, because an ASSERT can only return from a void function. After a
        // failed run the caller still gets whatever was printed.
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
};

}  // namespace

TEST_F(SafetyTest, TheSameFilesAreTheSameWarriorsHoweverTheFolderIsTyped) {
    play_whole(csv);
    const std::string before = read_file(csv);
    struct Case {
        // `args` ends with the folder as typed, which the failure messages print through back().
        // An empty `cwd` goes with the case whose paths need no particular working folder.
        std::vector<std::string> args;
        std::string cwd;
    };
    const std::string hill = dir.path() + "/hill";
    const std::vector<Case> cases = {
        {{"--resume", "results.csv", "./hill"}, dir.path()},
        {{"--resume", "results.csv", "hill/"}, dir.path()},
        {{"--resume", csv, hill}, ""},
        {{"--resume", "../results.csv", "."}, hill},
        {{"--resume", "./../results.csv", "../hill/../hill"}, hill},
    };
    for (const Case& c : cases) {
        // These runs repeat neither the quick options nor the seed, so the results file is what
        // they have to go on for the settings.
        const RunResult run = run_tournament(c.args, c.cwd);
        EXPECT_EQ(run.status, 0) << c.args.back() << "\n" << run.err;
        // Six warriors make 6 * 5 / 2 = 15 pairs. With nothing to play the file must also stay the
        // same to the byte, which the next check covers.
        EXPECT_TRUE(contains(run.err, ": 15 pairs done, 0 to play")) << c.args.back() << run.err;
        EXPECT_EQ(read_file(csv), before) << c.args.back();
    }
    // A renamed file keeps its rows, and the ranking is the same.
    fs::rename(warriors[2], hill + "/renamed.red");
    const RunResult renamed = run_tournament({"--resume", csv, hill});
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_TRUE(contains(renamed.err, "15 pairs done, 0 to play")) << renamed.err;
    EXPECT_EQ(read_file(csv), before);
}

TEST_F(SafetyTest, FilesOfIdenticalContentsAreToldApartByPath) {
    // Two copies of one warrior: three pairs with the copies, one between them.
    std::vector<std::string> files = {warriors[0], warriors[1], dir.file("copy.red")};
    fs::copy_file(warriors[0], files[2]);
    // Three files give 3 * 2 / 2 = 3 pairs. Contents alone cannot tell w00's pair with w01 from
    // the copy's pair with w01, so the paths have to decide.
    const RunResult first = run_tournament(seeded(join({"--csv", csv}, files)));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(csv_rows(csv).size(), 3u);
    // Given the other way round (from another folder) nothing is missing.
    const RunResult again = run_tournament(
        {"--resume", "../results.csv", "../copy.red", "../hill/w01.red", "../hill/w00.red"},
        dir.path() + "/hill");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(again.err, "3 pairs done, 0 to play")) << again.err;
    EXPECT_EQ(csv_rows(csv).size(), 3u);
}

TEST_F(SafetyTest, CompactingKeepsTheRowsInUseAndReplacesTheFile) {
    const std::string fresh = dir.file("fresh.csv");
    play_whole(csv);
    struct stat old_status;
    // Taken before the compaction, since afterwards the path leads to another inode and the old
    // number and mode could no longer be read from it.
    ASSERT_EQ(stat(csv.c_str(), &old_status), 0);
    // Two warriors leave the hill, one arrives.
    const std::string newcomer = write_warriors(dir, 7, "new/n")[6];
    const std::vector<std::string> hill = {warriors[0], warriors[2], warriors[3], warriors[5],
                                           newcomer};
    const RunResult run = run_tournament(join({"--resume", csv, "--compact"}, hill));
    ASSERT_EQ(run.status, 0) << run.err;
    // The four warriors that stay have 4 * 3 / 2 = 6 pairs among them, and the other 15 - 6 = 9
    // rows involve w01 or w04. Five warriors need 10 pairs, so the newcomer's 4 remain to be
    // played.
    EXPECT_TRUE(contains(run.err, "compacted: 6 rows kept, 9 dropped")) << run.err;
    EXPECT_TRUE(contains(run.err, "6 pairs done, 4 to play")) << run.err;
    // Only the rows of this hill's pairs, each once, and no temporary file.
    EXPECT_EQ(csv_rows(csv).size(), 10u);
    std::set<std::string> names;
    // Looks at the top level of the folder, where a leftover beside results.csv would show. The
    // reference run has to come later, because fresh.csv would otherwise be in this set.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"hill", "new", "results.csv"}));
    struct stat new_status;
    ASSERT_EQ(stat(csv.c_str(), &new_status), 0);
    EXPECT_NE(new_status.st_ino, old_status.st_ino);  // renamed over, not rewritten in place
    // A replacement is a new file with a mode of its own, so the old permissions have to be
    // carried over on purpose.
    EXPECT_EQ(new_status.st_mode, old_status.st_mode);
    // The same ranking as a fresh run of the new hill.
    const RunResult reference = run_tournament(seeded(join({"--csv", fresh}, hill)));
    EXPECT_EQ(run.out, reference.out);
    // Compared sorted: kept rows come before newly played ones in the compacted file, so its order
    // need not match that of a fresh run.
    EXPECT_EQ(sorted_csv_rows(csv), sorted_csv_rows(fresh));
}

TEST_F(SafetyTest, ASecondRunnerRefusesAtOnceWhileTheFileIsLocked) {
    play_whole(csv);
    const std::string before = read_file(csv);
    // What another runner holds for the whole of its run.
    const int held = open(csv.c_str(), O_RDONLY);
    // A flock lock belongs to the open file, not to the path or the process's rights on it. A
    // read-only descriptor can therefore hold an exclusive lock, and the program's own open of the
    // same path runs into it.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const RunResult refused = run_tournament(join({"--resume", csv}, warriors));
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, csv + " is in use by another run of zelkor-tournament"))
        << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(read_file(csv), before);
    // Closing the one descriptor releases the lock. The run after it shows that the lock was the
    // sole obstacle and that the refused run left nothing behind that blocks a later one.
    close(held);
    EXPECT_EQ(run_tournament(join({"--resume", csv}, warriors)).status, 0);
}

TEST_F(SafetyTest, TwoRunnersStartedAtOnceOnOneFile) {
    // Runs long enough that two started together overlap: the one that
    // starts the file (--csv) and one that continues it (--resume), started
    // in either order, and two that continue a file with some rows.
    const std::vector<std::string> many = write_warriors(dir, 12, "many/m");
    // About half a second a run; the sanitizers make the program some
    // twenty times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string rounds = "40";
#else
    const std::string rounds = "400";
#endif
    // The same settings and seed serve the reference and all the racing runs, so whichever runner
    // wins must produce the reference's rows.
    const std::vector<std::string> slow = {"-s", "800", "-c", "8000", "-p", "80", "-l", "20",
                                           "-d", "20",  "-r", rounds, "--seed", "5", "-j", "2"};
    const std::string reference = dir.file("reference.csv");
    ASSERT_EQ(run_tournament(join(join(slow, {"--csv", reference}), many)).status, 0);
    const std::vector<std::string> all_rows = sorted_csv_rows(reference);
    // 12 warriors make 12 * 11 / 2 = 66 pairs. The check guards the comparisons below, which would
    // mean little against a short reference.
    ASSERT_EQ(all_rows.size(), 66u);
    const std::vector<std::string> reference_lines = lines_of(read_file(reference));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int runs = 0;
    // At least three rounds are played however slow the machine is, so kinds 0, 1 and 2 each occur
    // once; after that the loop goes on until the four seconds are up.
    for (int kind = 0; runs < 3 || std::chrono::steady_clock::now() < deadline;
         kind = (kind + 1) % 3, ++runs) {
        // Kinds 0 and 1 must start without a file. Left in place, the previous round's complete
        // file would leave the runners nothing to contend for.
        fs::remove(csv);
        std::vector<std::string> first = join(join(slow, {"--csv", csv}), many);
        std::vector<std::string> second = join(join(slow, {"--resume", csv}), many);
        // Kind 0 starts the --csv runner first, kind 1 the --resume runner. In both, the --resume
        // runner may win and then has to begin the file itself.
        if (kind == 1) std::swap(first, second);
        if (kind == 2) {
            // A file a stopped run left: the header and ten rows.
            std::ofstream(csv, std::ios::binary) << joined_lines(
                {reference_lines.begin(), reference_lines.begin() + 4 + 10});
            first = second;
        }
        StartedProcess a(TOURNAMENT_BIN, first);
        // Started before the first is waited for; waiting in between would turn the race into two
        // runs one after the other.
        StartedProcess b(TOURNAMENT_BIN, second);
        const RunResult ra = a.wait(), rb = b.wait();
        SCOPED_TRACE("kind " + std::to_string(kind) + "\n" + ra.err + "---\n" + rb.err);
        const bool a_refused = ra.status == 2, b_refused = rb.status == 2;
        // Exactly one runner may be refused. Two refusals would leave the work undone, and none
        // would mean that both wrote to one file.
        EXPECT_NE(a_refused, b_refused) << ra.status << " " << rb.status;
        EXPECT_EQ(a_refused ? rb.status : ra.status, 0);
        const std::string& complaint = a_refused ? ra.err : rb.err;
        // Which message appears depends on how far the winner had got: it holds the lock, its file
        // was already there when a --csv runner looked, or the file came up between that look and
        // the start.
        EXPECT_TRUE(contains(complaint, csv + " is in use by another run") ||
                    contains(complaint, csv + " exists; --resume") ||
                    contains(complaint, csv + " appeared while this run was starting"))
            << complaint;
        // Every pair exactly once: nothing lost, nothing doubled.
        EXPECT_EQ(sorted_csv_rows(csv), all_rows);
        // HasFailure covers the whole test so far, so the first bad round ends the loop and leaves
        // its file and trace as the last ones.
        if (HasFailure()) break;
    }
}

TEST_F(SafetyTest, MalformedRowsStopTheRunAndLeaveTheFileUntouched) {
    play_whole(csv);
    const std::vector<std::string> lines = lines_of(read_file(csv));
    // Four lines come before the rows: the format line, two more, and the column names. Rows
    // therefore start at index 4, and index i is line i + 1 in the program's messages.
    ASSERT_EQ(lines.size(), 4u + 15u);
    // Works on a copy of `lines`, so each case holds a single change and the cases do not add up.
    auto with_line = [&](size_t at, const std::string& text) {
        std::vector<std::string> changed = lines;
        changed[at] = text;
        return joined_lines(changed);
    };
    // a_wins and b_wins swapped: the numbers still add up.
    std::string swapped = [&] {
        std::vector<std::string> fields;
        std::istringstream row(lines[7]);
        for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
        std::swap(fields[3], fields[4]);
        std::string text;
        for (const auto& field : fields) text += (text.empty() ? "" : ",") + field;
        return text;
    }();
    // If both warriors had won equally often the swap would change nothing and the case below
    // would expect an error in a sound row.
    ASSERT_NE(swapped, lines[7]);
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {with_line(7, "\"" + lines[7]), "line 8: a quote opened on this line is never closed"},
        {with_line(18, "\"" + lines[18]), "line 19: a quote opened on this line is never closed"},
        {with_line(7, swapped), "line 8: the check value does not match the row"},
        {with_line(9, lines[9].substr(0, 30)), "line 10: "},
        {joined_lines(lines) + lines[5].substr(0, lines[5].size() - 8) + "zzzzzzzz",
         "line 20: check is not an 8-digit check value"},
    };
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program reads it. Binary mode keeps the bytes exact for the
        // comparison afterwards.
        std::ofstream(csv, std::ios::binary) << c.text;
        const RunResult run = run_tournament(join({"--resume", csv}, warriors));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(contains(run.err, csv + ": " + c.message)) << c.message << "\n" << run.err;
        EXPECT_EQ(read_file(csv), c.text) << c.message;
    }
}

TEST_F(SafetyTest, AWholeLastRowWithoutItsLineFeedIsKept) {
    const std::string ranking = play_whole(csv);
    std::string text = read_file(csv);
    std::vector<std::string> lines = lines_of(text);
    // The last row without its line feed, two pairs missing.
    lines.erase(lines.end() - 3, lines.end() - 1);
    text = joined_lines(lines);
    // joined_lines has just ended the last row with a line feed; this takes that one byte away.
    text.pop_back();
    std::ofstream(csv, std::ios::binary) << text;
    const RunResult run = run_tournament(join({"--resume", csv}, warriors));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "13 pairs done, 2 to play")) << run.err;
    EXPECT_FALSE(contains(run.err, "cut short")) << run.err;
    EXPECT_EQ(run.out, ranking);
    // rfind with position 0 tests for a prefix. The line feed in the expected text shows that the
    // missing one was added before new rows; without it the next row would run on into the last.
    EXPECT_EQ(read_file(csv).rfind(text + "\n", 0), 0u);  // the rows before stay as they were
    EXPECT_EQ(csv_rows(csv).size(), 15u);
}

TEST_F(SafetyTest, AFileOfFormatOneIsContinuedInItsFormat) {
    const std::string ranking = play_whole(csv);
    // The same rows as format 1 writes them: no check column.
    std::vector<std::string> lines = lines_of(read_file(csv));
    lines[0] = "# zelkor-tournament results 1";
    lines[3] = "a,b,rounds,a_wins,b_wins,ties,seed,a_hash,b_hash,a_name,b_name";
    // Cuts at the last comma, which removes the check field and leaves the eleven columns named in
    // the header above.
    for (size_t i = 4; i < lines.size(); ++i) lines[i] = lines[i].substr(0, lines[i].rfind(','));
    // Indexes 0 to 9 stay, four header lines and six rows, so nine pairs have to be played and
    // added.
    lines.erase(lines.begin() + 10, lines.end());  // six rows
    std::ofstream(csv, std::ios::binary) << joined_lines(lines);
    const RunResult run = run_tournament(join({"--resume", csv}, warriors));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ranking);
    const std::vector<std::string> after = lines_of(read_file(csv));
    ASSERT_EQ(after.size(), 4u + 15u);
    EXPECT_EQ(after[0], "# zelkor-tournament results 1");
    // Eleven columns have ten commas. An eleventh would mean that a row with a check value had
    // been added under a format 1 header.
    for (size_t i = 4; i < after.size(); ++i)
        EXPECT_EQ(std::count(after[i].begin(), after[i].end(), ','), 10) << after[i];
    // Compacting upgrades it to format 2.
    const RunResult compacted = run_tournament(join({"--resume", csv, "--compact"}, warriors));
    ASSERT_EQ(compacted.status, 0) << compacted.err;
    EXPECT_EQ(compacted.out, ranking);
    const std::vector<std::string> upgraded = lines_of(read_file(csv));
    EXPECT_EQ(upgraded[0], "# zelkor-tournament results 2");
    EXPECT_EQ(upgraded.size(), 4u + 15u);
    // Resumes the upgraded file once more, which shows that the check values written by the
    // compaction are accepted when read back.
    EXPECT_EQ(run_tournament(join({"--resume", csv}, warriors)).out, ranking);
}

TEST_F(SafetyTest, TheJsonReportIsReplacedOnlyWhenComplete) {
    const std::string json = dir.file("report.json");
    std::ofstream(json) << "the old report\n";
    // A file size limit (in blocks of 512 bytes) that the report passes:
    // its writing fails half-way, as on a full disk.
    const RunResult failed = run_in_shell("trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"",
                                          seeded(join({"--json", json}, warriors)));
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(contains(failed.err, "cannot write " + json)) << failed.err;
    EXPECT_EQ(read_file(json), "the old report\n");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"hill", "report.json"}));  // no temporary left

    const RunResult written = run_tournament(seeded(join({"--json", json}, warriors)));
    EXPECT_EQ(written.status, 0) << written.err;
    // Tests for a prefix: the report must start at the first byte, with nothing of the old text
    // before it.
    EXPECT_EQ(read_file(json).rfind("{\n  \"program\": \"zelkor-tournament\"", 0), 0u);
    // Through a link, the file it leads to is replaced and the link stays.
    const std::string link = dir.file("link.json");
    fs::create_symlink(json, link);
    // Renaming a new file over the link's own path would replace the link with a regular file, so
    // the program has to follow the link before it replaces anything.
    EXPECT_EQ(run_tournament(seeded(join({"--json", link}, warriors))).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    // Standard output as the report's file: after the ranking, not over it.
    const std::string out = dir.file("out.txt");
    // On Linux, opening /dev/stdout when it is a regular file gives a new open file with its own
    // offset at 0. Writing through that would land on top of the ranking, and replacing the file
    // would lose it.
    const RunResult both = run_in_shell("exec \"$0\" \"$@\" >" + out,
                                        seeded(join({"--json", "/dev/stdout"}, warriors)));
    EXPECT_EQ(both.status, 0) << both.err;
    const std::string text = read_file(out);
    EXPECT_EQ(text.rfind("Round robin of 6 warriors", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "\n{\n  \"program\": \"zelkor-tournament\"")) << text;
}

TEST_F(SafetyTest, OutputsThatCannotBeWrittenAreFoundBeforeThePlay) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string missing = dir.path() + "/no/such/folder";
    // Covers a missing folder, a folder in the place of a file, and a bad report path next to a
    // good results path. In that third case the results file must not have been created by the
    // time the run ends.
    const std::vector<Case> cases = {
        {{"--json", missing + "/x.json"}, 1, "cannot write " + missing + "/x.json"},
        {{"--json", dir.path() + "/hill"}, 1, "cannot write " + dir.path() + "/hill"},
        {{"--json", missing + "/x.json", "--csv", csv}, 1, "cannot write " + missing},
        {{"--csv", missing + "/x.csv"}, 1, "cannot write " + missing + "/x.csv"},
    };
    for (const Case& c : cases) {
        // A play of hours on any machine: a check after it would meet the
        // timeout's SIGKILL (a SIGTERM only stops it after the pairs in play)
        // instead of ending the run at once.
        const RunResult run =
            run_binary("/usr/bin/timeout",
                       join({"-s", "KILL", "60", TOURNAMENT_BIN},
                            join(join(seeded(c.args), {"-r", "100000000"}), warriors)));
        // A timeout that sends KILL does not end with status 1, so a run that started playing
        // cannot pass for one that found the problem early.
        EXPECT_EQ(run.status, c.status) << c.message << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << c.message << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_FALSE(fs::exists(csv)) << c.message;
    }
}

TEST_F(SafetyTest, OutputsAndInputsAreComparedAsFiles) {
    play_whole(csv);
    const std::string before = read_file(csv);
    const std::string link = dir.file("link.csv"), hard = dir.file("hard.csv");
    fs::create_symlink(csv, link);
    fs::create_hard_link(csv, hard);
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        std::string message;
    };
    // The spellings differ in ways that need different means: a symbolic link can be resolved, a
    // hard link shows itself through the file's identity and not its path, and new.csv does not
    // exist yet, so there is no file to look up.
    const std::vector<Case> cases = {
        {{"--resume", "results.csv", "--json", "./results.csv"}, dir.path(),
         "--json and the results file are the same file"},
        {{"--resume", csv, "--json", link}, "", "--json and the results file are the same file"},
        {{"--resume", csv, "--json", hard}, "", "--json and the results file are the same file"},
        {{"--resume", "hill/../results.csv", "--json", csv}, dir.path(),
         "--json and the results file are the same file"},
        {{"--resume", dir.file("new.csv"), "--json", dir.path() + "/./new.csv"}, "",
         "--json and the results file are the same file"},
        {{"--resume", csv, "--csv", dir.file("other.csv")}, "", "name two files"},
        {{"--resume", csv, "--json", warriors[1]}, "", "would overwrite the warrior " + warriors[1]},
    };
    for (const Case& c : cases) {
        const RunResult run = run_tournament(join(c.args, warriors), c.cwd);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(contains(run.err, c.message)) << c.message << "\n" << run.err;
        EXPECT_EQ(read_file(csv), before) << c.message;
    }
    // A refused run must not leave an empty results file behind, which a later --csv run would
    // find in its way.
    EXPECT_FALSE(fs::exists(dir.file("new.csv")));
    // One file under two spellings is one file.
    const RunResult same = run_tournament(join({"--resume", csv, "--csv", link}, warriors));
    EXPECT_EQ(same.status, 0) << same.err;
}

TEST_F(SafetyTest, AResultsFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const std::string fifo = dir.file("results.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const RunResult run =
        run_binary("/usr/bin/timeout", join({"10", TOURNAMENT_BIN, "--resume", fifo}, warriors));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(contains(run.err, fifo + " is not a regular file")) << run.err;
    // Reading /dev/zero never reaches an end, so the kind of file has to be checked before its
    // contents are read.
    const RunResult device = run_tournament(join({"--resume", "/dev/zero"}, warriors));
    EXPECT_EQ(device.status, 2) << device.err;
    EXPECT_TRUE(contains(device.err, "/dev/zero is not a regular file")) << device.err;
}

// Lets everyone read the files under `root` and enter its folders, whatever
// the umask gave them: the run without privileges must read the warriors.
static void open_to_everyone(const std::string& root) {
    // Reading and entering are added for all and nothing is taken away. Write permission is not
    // among the added bits, so a results file set to 0444 stays read-only.
    fs::permissions(root, fs::perms(0555), fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), fs::perms(entry.is_directory() ? 0555 : 0444),
                        fs::perm_options::add);
}

TEST_F(SafetyTest, AReadOnlyFileWithNothingLeftIsRankedAgain) {
    // Tried out with a harmless command, because whether nobody can reach the program depends on
    // the folders above it. Without this, an unreachable program would look like a failure of the
    // test itself.
    if (geteuid() == 0 && run_without_privileges({"--version"}).status != 0)
        GTEST_SKIP() << "the user nobody cannot run " << TOURNAMENT_BIN
                     << " (a folder on its way is closed to others)";
    const std::string ranking = play_whole(csv);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // The play has to be done by now, as it writes this file. From here on the file can be read
    // but not written by an unprivileged run.
    ASSERT_EQ(chmod(csv.c_str(), 0444), 0);
    open_to_everyone(dir.path());
    const RunResult run = run_without_privileges(join({"--resume", csv}, warriors));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ranking);
    // With something to play it says at once that the file cannot be written.
    const std::string newcomer = write_warriors(dir, 7, "new/n")[6];
    // Needed a second time: the new/ folder and its files did not exist at the first call, and the
    // newcomer must be readable for the run to get as far as the results file.
    open_to_everyone(dir.path());
    const RunResult more = run_without_privileges(join({"--resume", csv, newcomer}, warriors));
    EXPECT_EQ(more.status, 1) << more.err;
    EXPECT_TRUE(contains(more.err, "cannot write " + csv)) << more.err;
    EXPECT_EQ(more.out, "");
}

TEST_F(SafetyTest, StandardOutputThatCannotBeWrittenIsReported) {
    // Writes to /dev/full fail as on a full disk. With buffered output the error may not show
    // until the flush, so the program has to check at the end and not just while printing.
    const RunResult run = run_in_shell("exec \"$0\" \"$@\" >/dev/full", seeded(warriors));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "zelkor-tournament: cannot write the ranking to standard output"))
        << run.err;
    const RunResult help = run_in_shell("exec \"$0\" --help >/dev/full", {});
    EXPECT_EQ(help.status, 1);
    EXPECT_TRUE(contains(help.err, "cannot write the help to standard output")) << help.err;
}

TEST_F(SafetyTest, AnInterruptedRunWritesNothingOfTheBarWhereThereIsNone) {
    const std::vector<std::string> slow = {"-s", "800", "-c", "8000", "-p", "80", "-l", "20",
                                           "-d", "20",  "-r", "600", "--seed", "9", "-j", "2"};
    const std::vector<std::string> many = write_warriors(dir, 12, "many/m");
    StartedProcess process(TOURNAMENT_BIN, join(join(slow, {"--csv", csv}), many));
    // Some rows first, however long the machine takes for them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The rows show that play is under way, so the signal meets a running play and not the
    // start-up. The deadline keeps a stuck program from holding the test for good.
    while (csv_rows(csv).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    process.signal(SIGINT);
    const RunResult stopped = process.wait();
    // On a fast machine all the pairs can be done between the last look at the file and the
    // signal. There is then no interruption to judge.
    if (stopped.status == 0) GTEST_SKIP() << "the run ended before the signal arrived";
    // 128 plus 2, the number of SIGINT: the status shells use for a program ended by that signal.
    EXPECT_EQ(stopped.status, 130);
    EXPECT_TRUE(contains(stopped.err, "zelkor-tournament: stopping after the pairs in play"))
        << stopped.err;
    // A progress bar redraws its line with carriage returns and escape sequences; in captured
    // output these would be stray bytes.
    EXPECT_FALSE(contains(stopped.err, "\r")) << stopped.err;
    EXPECT_FALSE(contains(stopped.err, "\033")) << stopped.err;
}

TEST_F(SafetyTest, ControlBytesInNamesAndPathsAreShownEscaped) {
    TempDir hostile;
    // Puts control bytes in all three places that get printed: a line feed in the file name, an
    // escape sequence and a bell in the warrior's name, a tab and the byte 1 in the author.
    const std::string odd_path = hostile.write(
        "line\nbreak.red", ";name Red\033[31mAlert\a\n;author Tab\tand\x01one\nmov.i 0, 1\nend\n");
    // The literal is split because a hex escape takes in all the hex digits that follow, and the 2
    // of "2J" would join \x9b. The bytes c2 9b are U+009B in UTF-8, a control character that
    // terminals may read like ESC [, while the check mark in the author is printable and must come
    // through unchanged.
    const std::string c1 =
        hostile.write("c1.red", ";name Csi\xc2\x9b" "2J\n;author \xe2\x9c\x93 ok\nmov.i 0, 2\nend\n");
    const RunResult run = run_tournament(join(quick_options(), {"--seed", "1", odd_path, c1}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(contains(run.out, "\033")) << run.out;
    EXPECT_FALSE(contains(run.out, "\r")) << run.out;
    EXPECT_FALSE(contains(run.out, "\a")) << run.out;
    EXPECT_FALSE(contains(run.out, "\xc2\x9b")) << run.out;
    for (const char* part : {"Red\\x1b[31mAlert\\x07", "Tab\\x09and\\x01one", "line\\x0abreak.red",
                             "Csi\\xc2\\x9b2J", "\xe2\x9c\x93 ok"})
        EXPECT_TRUE(contains(run.out, part)) << part << "\n" << run.out;
    // A raw line feed in the file name would add a fifth line, so the count catches what a search
    // for single bytes could miss.
    EXPECT_EQ(lines_of(run.out).size(), 2u + 2u);  // the title, the column names, two warriors
    // Messages naming such a file escape it too.
    const RunResult again = run_tournament(join(quick_options(), {odd_path, odd_path, c1}));
    EXPECT_TRUE(contains(again.err, "line\\x0abreak.red is ")) << again.err;
    EXPECT_FALSE(contains(again.err, "line\nbreak")) << again.err;
}

TEST_F(SafetyTest, BadValuesAndFilesGetAMessageSayingWhatIsWrong) {
    play_whole(csv);
    const std::string good = read_file(csv);
    const std::string bom = dir.write("bom.csv", "\xef\xbb\xbf" + good);
    std::string cr_only = good;
    // Every line feed becomes a carriage return, so a reader that splits at line feeds sees the
    // whole file as one long line.
    std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
    const std::string mac = dir.write("mac.csv", cr_only);
    const std::string negative = dir.write(
        "negative.csv", good.substr(0, good.find("# seed")) + "# seed -7\n" +
                            good.substr(good.find("a,b,")));
    const std::string fresh = dir.file("fresh.csv");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An empty value after "=" must be reported and must not make the option take the next word,
    // here --json or --quiet, as its value. 4294967296 is 2^32, one more than an unsigned 32-bit
    // number can hold.
    const std::vector<Case> cases = {
        {{"-r", "abc"}, "zelkor-tournament: "},
        {{"-r", "0"}, "zelkor-tournament: -r 0: every pair plays at least one round"},
        {{"--csv=", "--json", dir.file("x.json")}, "zelkor-tournament: --csv needs a value"},
        {{"--seed=", "--quiet"}, "zelkor-tournament: --seed needs a value"},
        {{"--json="}, "zelkor-tournament: --json needs a value"},
        {{"--resume", ""}, "zelkor-tournament: --resume needs a value"},
        {{"--against="}, "zelkor-tournament: --against needs a value"},
        {{"--seed", "4294967296"}, "--seed"},
        {{""}, "zelkor-tournament: an empty word where a warrior file or folder was expected"},
        {{"--compact"}, "zelkor-tournament: --compact rewrites the file of --resume FILE"},
        {{"--resume", bom}, bom + ": line 1: the file begins with a byte-order mark"},
        {{"--resume", mac}, mac + ": line 1: the lines end in a carriage return alone"},
        {{"--resume", negative}, negative + ": line 3: bad seed \"-7\""},
    };
    for (const Case& c : cases) {
        const RunResult run = run_tournament(join(join(quick_options(), c.args), warriors));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err.rfind(c.message, 0) == 0 || contains(run.err, c.message), true)
            << c.message << "\n" << run.err;
        // One complaint in the program's layout: prefixed, no blank lines.
        EXPECT_EQ(run.err.rfind("zelkor-tournament: ", 0), 0u) << c.message << "\n" << run.err;
        EXPECT_FALSE(contains(run.err, "\n\n")) << c.message << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
    // The bad --csv= came together with a usable --json, and the refused run must not have created
    // that report.
    EXPECT_FALSE(fs::exists(dir.file("x.json")));
    EXPECT_FALSE(fs::exists(dir.path() + "/--json=" + dir.file("x.json")));
}

TEST_F(SafetyTest, RunningOutOfMemoryHasAStatusOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so the memory limit is not tried in these builds.
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
#endif
    // A core of 10^8 cells under a limit of 300 MB of address space.
    const RunResult run =
        run_in_shell("ulimit -v 300000; exec \"$0\" \"$@\"",
                     join({"-s", "100000000", "-p", "80", "-c", "1000", "-r", "1", "--seed", "1"},
                          {warriors[0], warriors[1]}));
    EXPECT_EQ(run.status, 4) << run.err;
    // Compared whole, so the one line must be all there is: no text from an uncaught exception and
    // no partial progress output.
    EXPECT_EQ(run.err, "zelkor-tournament: out of memory\n");
}
