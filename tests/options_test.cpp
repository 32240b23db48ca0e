// The command line: option words, values and ranges, warrior sources and
// repeat counts, options files with quotes, comments and nesting, the checks
// with their derived defaults, and the usage banner.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// Compared character by character, including the blanks that pad the right column, so a change to
// the program's usage text has to be repeated here.
const std::string BANNER =
    "Zelkor v0.9.2, 25/12/00, corewar simulator with ICWS'94 extensions\n"
    "Usage:\n"
    "   zelkor [options] file1 [files ..]\n"
    "   The special file - stands for standard input\n"
    "\n"
    "Options:\n"
    "  -r # Rounds to play [1]              -e   Enter debugger                \n"
    "  -s # Size of core [8000]             -b   Brief mode (no source listings)\n"
    "  -c # Cycles until tie [80000]        -V   Verbose assembly              \n"
    "  -p # Max. processes [8000]           -k   Output in KotH format         \n"
    "  -l # Max. warrior length [100]       -8   Enforce ICWS'88 rules         \n"
    "  -d # Min. warriors distance          -f   Fixed position series         \n"
    "  -F # Fixed position of warrior #2    -o   Sort result output by score   \n"
    "  -S # Size of P-space [1/16th core]   -P   Permutate starting positions  \n"
    "  -= $ Score formula $ [(W*W-1)/S]     -@ $ Read options from file $\n";

// Holds copies, so a test can look at the outcome after the program and its captured streams are
// gone. `result` is 0 for an accepted command line and 2 after a complaint.
struct Parsed {
    int result;
    std::string err;
    RunSettings settings;
    std::vector<std::string> files;  // file names of the named warriors
    std::string rest_of_input;       // what standard input still holds
};

// Runs one command line on a fresh Program, so no setting carries over from one call to the next.
// `input` is what the program finds on its standard input.
Parsed parse(const std::vector<std::string>& args, const std::string& input = "") {
    Program program;
    CapturedStreams streams(program, input);
    Parsed parsed;
    parsed.result = parse_command_line(program, args);
    parsed.err = streams.err();
    parsed.settings = program.settings;
    for (int i = 0; i < program.settings.warrior_count; ++i)
        parsed.files.push_back(program.warriors[i].file_name);
    // An int, because EOF must stay distinct from each byte value. The loop runs after the parse,
    // so it collects just what the parser did not consume.
    int c;
    while ((c = std::getc(program.io.in)) != EOF) parsed.rest_of_input.push_back(char(c));
    return parsed;
}

TEST(Options, NoArgumentsPrintsBannerAndComplains) {
    Parsed p = parse({});
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.err, BANNER + "\nNo warrior file specified\n");
}

// Nothing but two file names is given, so the distance is derived from the length, 100, and the
// P-space from the core, 8000 / 16 = 500. A query of -1 means that "-Q" was not given.
TEST(Options, DefaultsAndDerivedSettings) {
    Parsed p = parse({"a.red", "b.red"});
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.files, (std::vector<std::string>{"a.red", "b.red"}));
    EXPECT_EQ(p.settings.warrior_count, 2);
    EXPECT_EQ(p.settings.rounds, 1);
    EXPECT_EQ(p.settings.core_size, 8000);
    EXPECT_EQ(p.settings.max_cycles, 80000);
    EXPECT_EQ(p.settings.max_processes, 8000);
    EXPECT_EQ(p.settings.max_length, 100);
    EXPECT_EQ(p.settings.min_distance, 100);
    EXPECT_EQ(p.settings.pspace_size, 500);
    EXPECT_EQ(p.settings.fixed_position, 0);
    EXPECT_EQ(p.settings.query, -1);
    EXPECT_EQ(p.settings.score_formula, "(W*W-1)/S");
    // The flags are 0 or 1, so a sum of zero means that none of them is set.
    EXPECT_EQ(p.settings.debug + p.settings.brief + p.settings.koth + p.settings.verbose +
                  p.settings.icws88 + p.settings.fixed_series + p.settings.sort_results +
                  p.settings.permutate,
              0);
}

// A pointer to member lets one table check different integer fields. A command line that sets
// several fields appears once for each of them.
TEST(Options, SettingsFromOptionWords) {
    struct Case {
        std::vector<std::string> args;
        int32_t RunSettings::*field;
        int32_t expected;
    };
    // A repeated value option keeps the last value, while a repeated toggle flips back. Letters
    // can share a word, and one that needs a value must come last: "-br 3" sets brief and takes 3
    // as the rounds. For the derived P-space, 8001 has 9 as its largest divisor up to 16, giving
    // 889, while 8009 has only 1 and keeps its full size. For the permutation, a core of 1000 and
    // distance 10 give 981 offsets, doubled to 1962.
    const Case cases[] = {
        {{"-r", "5", "w"}, &RunSettings::rounds, 5},
        {{"-r", "0", "w"}, &RunSettings::rounds, 0},
        {{"-r", "3", "-r", "7", "w"}, &RunSettings::rounds, 7},
        {{"-b", "-b", "w"}, &RunSettings::brief, 0},
        {{"-bk", "w"}, &RunSettings::brief, 1},
        {{"-bk", "w"}, &RunSettings::koth, 1},
        {{"-br", "3", "w"}, &RunSettings::brief, 1},
        {{"-br", "3", "w"}, &RunSettings::rounds, 3},
        {{"-bb", "w"}, &RunSettings::brief, 0},
        {{"-e", "w"}, &RunSettings::debug, 1},
        {{"-V8fo", "w"}, &RunSettings::verbose, 1},
        {{"-V8fo", "w"}, &RunSettings::icws88, 1},
        {{"-V8fo", "w"}, &RunSettings::fixed_series, 1},
        {{"-V8fo", "w"}, &RunSettings::sort_results, 1},
        {{"-s", "1073741824", "w"}, &RunSettings::core_size, 1073741824},
        {{"-c", "2147483647", "w"}, &RunSettings::max_cycles, 2147483647},
        {{"-p", "1", "w"}, &RunSettings::max_processes, 1},
        {{"-F", "4000", "w"}, &RunSettings::fixed_position, 4000},
        {{"-S", "7", "w"}, &RunSettings::pspace_size, 7},
        {{"-Q", "0", "w"}, &RunSettings::query, 0},
        {{"-Q", "1003", "w"}, &RunSettings::query, 1003},
        // No "-d": the distance follows the length.
        {{"-l", "200", "a", "b"}, &RunSettings::min_distance, 200},
        {{"-l", "20", "-d", "30", "a"}, &RunSettings::min_distance, 30},
        // P-space: core size over the largest divisor from 16 down.
        {{"w"}, &RunSettings::pspace_size, 500},
        {{"-s", "55440", "w"}, &RunSettings::pspace_size, 3465},
        {{"-s", "8001", "w"}, &RunSettings::pspace_size, 889},
        {{"-s", "8009", "-l", "1", "w"}, &RunSettings::pspace_size, 8009},
        {{"-s", "7", "-l", "1", "w"}, &RunSettings::pspace_size, 1},
        // Permutation: every distance for both first movers.
        {{"-P", "a", "b"}, &RunSettings::rounds, 15602},
        {{"-P", "-r", "9", "a", "b"}, &RunSettings::rounds, 9},
        {{"-P", "-s", "1000", "-l", "10", "a", "b"}, &RunSettings::rounds, 1962},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        // The words are joined only to name the failing row in the message.
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(p.result, 0) << shown << "\n" << p.err;
        EXPECT_EQ(p.settings.*c.field, c.expected) << shown;
    }
    EXPECT_EQ(parse({"-=", "W+S", "w"}).settings.score_formula, "W+S");
    // After "-=" the next word is the formula even when it begins with a dash; it is not read as
    // an option.
    EXPECT_EQ(parse({"-=", "-1", "w"}).settings.score_formula, "-1");
}

TEST(Options, ParseComplaints) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // after the banner
    };
    // A number must be a separate word made of digits only, so a sign, a blank or a trailing
    // letter is a bad argument. One with too many digits is still a number and gets the range
    // complaint instead of wrapping around. A count before a dash asks for that many warriors from
    // standard input: "37-" passes the limit of 36 alone, and "36-" does so after one named file.
    // If the part before the dash is not a positive count, the word is reported as an unknown
    // option without its dash.
    const Case cases[] = {
        {{"-r5", "w"}, "\nBad argument for \"-r\" switch\n"},
        {{"-r", "-5", "w"}, "\nBad argument for \"-r\" switch\n"},
        {{"-r", "+5", "w"}, "\nBad argument for \"-r\" switch\n"},
        {{"-r", "5x", "w"}, "\nBad argument for \"-r\" switch\n"},
        {{"-r", " 5", "w"}, "\nBad argument for \"-r\" switch\n"},
        {{"-r"}, "\nBad argument for \"-r\" switch\n"},
        {{"-r", "$", "w"}, "\nBad argument for \"-r\" switch\n"},
        {{"-rb", "5", "w"}, "\nBad argument for \"-r\" switch\n"},
        {{"-=", "$"}, "\nBad argument for \"-=\" switch\n"},
        {{"-=x", "1"}, "\nBad argument for \"-=\" switch\n"},
        {{"-s", "0", "w"}, "\nOption \"-s\" value must be in the range 1 - 1073741824\n"},
        {{"-l", "1001", "w"}, "\nOption \"-l\" value must be in the range 1 - 1000\n"},
        {{"-d", "29826162", "w"}, "\nOption \"-d\" value must be in the range 1 - 29826161\n"},
        {{"-r", "2147483648", "w"}, "\nOption \"-r\" value must be in the range 0 - 2147483647\n"},
        {{"-r", "99999999999999999999999", "w"},
         "\nOption \"-r\" value must be in the range 0 - 2147483647\n"},
        {{"-x", "w"}, "\nUnknown option \"-x\"\n"},
        {{"-bx", "w"}, "\nUnknown option \"-bx\"\n"},
        {{"--", "w"}, "\nUnknown option \"--\"\n"},
        {{"war-"}, "\nUnknown option \"war\"\n"},
        {{"0-"}, "\nUnknown option \"0\"\n"},
        {{"-@"}, "\nCannot open parameter file\n"},
        {{"-@x", "w"}, "\nCannot open parameter file\n"},
        {{"-@", "$"}, "\nCannot open parameter file\n"},
        {{"-@", "/nonexistent/options"}, "\nCannot open parameter file\n"},
        {{"37-"}, "\nToo many parameters \"37-\"\n"},
        {{"w", "36-"}, "\nToo many parameters \"36-\"\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(p.result, 2) << shown;
        // The banner comes first and exactly one message follows, since parsing stops at the first
        // bad word.
        EXPECT_EQ(p.err, BANNER + c.message) << shown;
    }
}

// Parsing and checking are separate stages: options reach the program's settings only once all
// words have parsed, and the checks then work on those settings.
TEST(Options, FailedParseCopiesNothing) {
    // "-Q" before the failing word leaves the query unset...
    Parsed p = parse({"-Q", "5", "-b", "-x", "w"});
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.settings.query, -1);
    EXPECT_EQ(p.settings.brief, 0);
    // ...while a failed check comes after the copy.
    p = parse({"-Q", "5", "-d", "50"});
    // Each word here is well formed; it is the distance of 50, below the default length of 100,
    // that fails, and by then the query has been stored.
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.settings.query, 5);
}

TEST(Options, WarriorSources) {
    Parsed p = parse({"3-", "a.red", "-", "b-c.red"});
    ASSERT_EQ(p.result, 0) << p.err;
    // A warrior from standard input has an empty file name. "3-" adds three of them and "-" one,
    // while a dash inside a word, as in "b-c.red", is just part of the name.
    EXPECT_EQ(p.files, (std::vector<std::string>{"", "", "", "a.red", "", "b-c.red"}));

    // 36 warriors is the most that is accepted. The 37th word is the one named in the complaint.
    std::vector<std::string> many(36, "w.red");
    p = parse(many);
    EXPECT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.settings.warrior_count, 36);
    many.push_back("extra.red");
    p = parse(many);
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.err, BANNER + "\nToo many parameters \"extra.red\"\n");
    // The same limit reached through a repeat count instead of separate words.
    EXPECT_EQ(parse({"-l", "10", "36-"}).result, 0);

    // "$" and an empty word end the arguments; what follows is ignored.
    p = parse({"a", "$", "b", "-x"});
    // "-x" would be an unknown option, so success shows that the words after "$" are not even
    // parsed.
    EXPECT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.files, (std::vector<std::string>{"a"}));
    p = parse({"a", "", "b"});
    EXPECT_EQ(p.files, (std::vector<std::string>{"a"}));
}

TEST(Options, CheckComplaints) {
    struct Case {
        std::vector<std::string> args;
        std::string messages;  // after the banner
    };
    // Several rows sit right at a limit or rest on a derived value. Two warriors of length 200
    // need 400 cells, so 399 is too few; "-F 50" fails against the derived distance of 100; and
    // with one warrior S is 1, which makes the divisor (S-1) zero. The last row has no warriors,
    // so its formula "x/0" goes unreported although the other checks still speak.
    const Case cases[] = {
        {{"-f", "-F", "200", "w"}, "\nOnly one of -f and -F can be given\n"},
        {{"-d", "50", "w"}, "\nWarrior distance cannot be smaller than warrior length\n"},
        {{"-l", "200", "-s", "399", "a", "b"}, "\nCore size is too small\n"},
        {{"-F", "50", "w"}, "\nPosition of warrior #2 cannot be smaller than warrior distance\n"},
        {{"-=", "(W*W-1)/(S-1)", "w"}, "\nBad score formula\n"},
        {{"-=", "1 2", "w"}, "\nBad score formula\n"},
        {{"-S", "8001", "w"}, "\nP-space is bigger than core\n"},
        {{"-P", "a", "b", "c"}, "\nPermutation cannot be used in multiwarrior battles\n"},
        {{"-P", "a"}, "\nPermutation cannot be used in multiwarrior battles\n"},
        // Several failures: one banner, every message, later checks still run.
        {{"-f", "-F", "50", "-d", "60", "-=", "x/0", "-S", "9000", "-P"},
         "\nOnly one of -f and -F can be given\n"
         "\nWarrior distance cannot be smaller than warrior length\n"
         "\nPosition of warrior #2 cannot be smaller than warrior distance\n"
         "\nP-space is bigger than core\n"
         "\nPermutation cannot be used in multiwarrior battles\n"
         "\nNo warrior file specified\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(p.result, 2) << shown;
        EXPECT_EQ(p.err, BANNER + c.messages) << shown;
    }
    // An overflowing formula is accepted; the core check uses the derived
    // distance; without warriors the formula is never evaluated.
    EXPECT_EQ(parse({"-=", "2147483647+S", "w"}).result, 0);
    // Exactly twice the derived distance of 200, the smallest core that fits; the table above has
    // 399 failing.
    EXPECT_EQ(parse({"-l", "200", "-s", "400", "a", "b"}).result, 0);
    EXPECT_EQ(parse({"-=", "1/0"}).err, BANNER + "\nNo warrior file specified\n");
}

// Checking the formula evaluates it with real register values, and the last ones stay behind: W is
// the number of warriors, and S ends at that same number. Registers are indexed by letter, counted
// from 'A'.
TEST(Options, ScoreCheckLeavesRegisters) {
    Program program;
    CapturedStreams streams(program);
    ASSERT_EQ(parse_command_line(program, {"a", "b", "c"}), 0);
    EXPECT_EQ(program.registers.value['W' - 'A'], 3);
    EXPECT_EQ(program.registers.value['S' - 'A'], 3);
}

TEST(Options, OptionsFiles) {
    TempDir dir;
    // The comment ends with its line, so the warriors on the next line are still read.
    const std::string opts = dir.write("opts", "-r 10 ; ten rounds\nw1.red w2.red\n");
    Parsed p = parse({"-@", opts});
    ASSERT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.settings.rounds, 10);
    EXPECT_EQ(p.files, (std::vector<std::string>{"w1.red", "w2.red"}));

    // A comment word ending its line skips only that line; a long comment
    // is skipped whole; words may be separated by any white space.
    const std::string comments = dir.write(
        "comments", ";\n-b\t;" + std::string(100000, 'x') + " -k\n\f-r\v4\r\nw.red ;last");
    p = parse({"-@", comments});
    // The lone ";" ends at its newline, so "-b" on the second line counts, while "-k" stands
    // behind the long comment on that line and must be skipped. Form feed, vertical tab and
    // carriage return separate words like blanks, and the last comment ends with the file, without
    // a newline.
    ASSERT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.settings.brief, 1);
    EXPECT_EQ(p.settings.koth, 0);
    EXPECT_EQ(p.settings.rounds, 4);
    EXPECT_EQ(p.files, (std::vector<std::string>{"w.red"}));

    // Quoted words: the opening quote becomes a blank; the text runs to the
    // next quote across blanks and lines.
    const std::string quoted =
        dir.write("quoted", "-= \"(W*W-1) / S\" \"one\" \"two\nlines\"\"\"rest");
    p = parse({"-@", quoted});
    // The blank left by the opening quote stays in the word, which is why the formula and names
    // start with one. The empty pair of quotes adds no warrior, and "rest" is a word of its own
    // although it touches the closing quote.
    ASSERT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.settings.score_formula, " (W*W-1) / S");
    EXPECT_EQ(p.files, (std::vector<std::string>{" one", " two\nlines", "rest"}));

    // "$" ends the file; the arguments after "-@" go on.
    const std::string dollar = dir.write("dollar", "-b $ -x\n");
    p = parse({"-@", dollar, "-k", "w"});
    // "-x" behind the "$" would fail if it were read. Reading "-k" and "w" afterwards shows that
    // "$" ends only the file and not the argument list.
    ASSERT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.settings.brief, 1);
    EXPECT_EQ(p.settings.koth, 1);

    // A word of any length is held whole.
    const std::string long_name(300000, 'n');
    p = parse({"-@", dir.write("long", long_name + "\n")});
    // The comparison covers the whole name, so a fixed buffer that cut the word or split it in two
    // would be noticed.
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.files, (std::vector<std::string>{long_name}));
}

TEST(Options, ErrorsInsideOptionsFiles) {
    TempDir dir;
    const std::string inner = dir.write("inner", "-r 3 -x\n");
    // The outer file starts with a valid option and then names the inner one, so the error arises
    // two levels deep.
    const std::string outer = dir.write("outer", "-b\n-@ " + inner + "\n");
    Parsed p = parse({"-@", outer, "w"});
    // The complaint comes first, then one location line for each open file, from the innermost
    // outwards.
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.err, BANNER + "\nUnknown option \"-x\"\n" + "The error is located in \"" + inner +
                         "\"\n" + "The error is located in \"" + outer + "\"\n");
    EXPECT_EQ(p.settings.rounds, 1);  // nothing copied

    const std::string missing = dir.write("missing", "-@ " + dir.path() + "/none\n");
    // The location is the file that holds the "-@" word; the file that could not be opened is not
    // named.
    p = parse({"-@", missing});
    EXPECT_EQ(p.err, BANNER + "\nCannot open parameter file\nThe error is located in \"" + missing +
                         "\"\n");

    // The file ends directly after "-r", without a newline, and this counts as a missing value.
    p = parse({"-@", dir.write("dangling", "-r")});
    EXPECT_EQ(p.err, BANNER + "\nBad argument for \"-r\" switch\nThe error is located in \"" +
                         dir.path() + "/dangling\"\n");
}

TEST(Options, SelfNamingOptionsFileEndsWithoutHanging) {
    TempDir dir;
    // The path is built before the file exists because the contents have to name it.
    const std::string self = dir.path() + "/self";
    dir.write("self", "-b -@ " + self + "\n");
    Parsed p = parse({"-@", self, "w"});
    EXPECT_EQ(p.result, 2);
    const std::string located = "The error is located in \"" + self + "\"\n";
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. The nesting ends when the file can no longer be opened, and that complaint comes
    // before the location lines.
    ASSERT_EQ(p.err.rfind(BANNER + "\nCannot open parameter file\n" + located, 0), 0u);
    // Every level adds its line, and the text is nothing but those lines.
    const size_t head = BANNER.size() + std::string("\nCannot open parameter file\n").size();
    // The test does not fix how deep the nesting goes: it only demands a whole number of location
    // lines, and the loop then compares them one by one.
    ASSERT_EQ((p.err.size() - head) % located.size(), 0u);
    for (size_t at = head; at < p.err.size(); at += located.size())
        ASSERT_EQ(p.err.compare(at, located.size(), located), 0);
}

// The options and the warriors share one input stream, so where the option reader stops matters:
// whatever it takes too much would be lost to the warrior.
TEST(Options, OptionsFromStandardInput) {
    // Options up to "$"; the rest of the input is left for the warriors.
    Parsed p = parse({"-@", "-", "-"}, "-r 7\n-k $ ;MOV 0, 1\n");
    ASSERT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.err, "[Reading from standard input until EOF or \"$\"]\n");
    EXPECT_EQ(p.settings.rounds, 7);
    EXPECT_EQ(p.settings.koth, 1);
    // The second "-" on the command line is a warrior from standard input, hence the empty name.
    EXPECT_EQ(p.files, (std::vector<std::string>{""}));
    // The reader stops directly after "$"; even the blank that follows is still in the stream.
    EXPECT_EQ(p.rest_of_input, " ;MOV 0, 1\n");

    // Up to the end of the input.
    p = parse({"-@", "-"}, "a.red\nb.red");
    ASSERT_EQ(p.result, 0) << p.err;
    // The last word has no newline behind it and still counts.
    EXPECT_EQ(p.files, (std::vector<std::string>{"a.red", "b.red"}));

    // An error there names standard input.
    p = parse({"-@", "-"}, "-q");
    // The notice is printed before reading starts, so it precedes the banner here, and it appears
    // on success as well.
    EXPECT_EQ(p.err, "[Reading from standard input until EOF or \"$\"]\n" + BANNER +
                         "\nUnknown option \"-q\"\nThe error is located in \"standard input\"\n");

    // Standard input naming itself again ends too.
    p = parse({"-@", "-"}, "-@ - -@ - -@ - w");
    // Each nested level reads on from where the one above stopped, as they share the stream.
    // Success needs at least one warrior, so the final "w" was reached.
    EXPECT_EQ(p.result, 0);
}

}  // namespace
