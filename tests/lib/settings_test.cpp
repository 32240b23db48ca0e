// Settings through the library: option words and options files (the
// presets, by file and by name), the base a runner starts from, the derived
// values, and the complaints the command line would print.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zelkor/zelkor.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "lib_support.h"

namespace {

using zelkor::Error;
using zelkor::Settings;

// Gives the path of a preset file in the source tree, for use with -@. Settings::preset, tested
// further down, takes the bare name and searches folders instead.
std::string preset(const std::string& name) {
    return std::string(ZELKOR_SOURCE_DIR) + "/presets/" + name;
}

TEST(LibrarySettings, WordsAndDefaults) {
    EXPECT_EQ(Settings::from_options({}), Settings{});
    // The numbers all differ, so a value stored in the wrong field shows up. They also have to
    // agree with each other: distance 40 is not below length 20, and position 100 is not below
    // distance 40.
    const Settings s = Settings::from_options({"-r", "50", "-s", "800", "-c", "8000", "-p", "80",
                                               "-l", "20", "-d", "40",  "-S", "10",   "-F", "100",
                                               "-8", "-=", "S",  "-b",  "-k", "-o",   "-V"});
    EXPECT_EQ(s.rounds, 50);
    EXPECT_EQ(s.core_size, 800);
    EXPECT_EQ(s.cycles, 8000);
    EXPECT_EQ(s.processes, 80);
    EXPECT_EQ(s.max_length, 20);
    EXPECT_EQ(s.min_distance, 40);
    EXPECT_EQ(s.pspace_size, 10);
    EXPECT_EQ(s.fixed_position, 100);
    EXPECT_TRUE(s.icws88);
    EXPECT_FALSE(s.fixed_series);
    EXPECT_EQ(s.formula, "S");
    // Toggles flip each time they are given, as on the command line.
    EXPECT_FALSE(Settings::from_options({"-f", "-f"}).fixed_series);
    // A letter repeated inside one word counts each time: -ff flips twice and -f once more, and
    // three flips from false end at true.
    EXPECT_TRUE(Settings::from_options({"-ff", "-f"}).fixed_series);
}

TEST(LibrarySettings, PresetsAreOptionsFiles) {
    // Words after -@ add to what the file set. The tiny preset alone leaves rounds at 1, so the
    // 100 comes from -r.
    const Settings tiny = Settings::from_options({"-@", preset("tiny.opt"), "-r", "100"});
    EXPECT_EQ(tiny.core_size, 800);
    EXPECT_EQ(tiny.cycles, 8000);
    EXPECT_EQ(tiny.processes, 800);
    EXPECT_EQ(tiny.max_length, 20);
    EXPECT_EQ(tiny.min_distance, 20);
    EXPECT_EQ(tiny.rounds, 100);
    EXPECT_TRUE(Settings::from_options({"-@", preset("88.opt")}).icws88);
    EXPECT_EQ(Settings::from_options({"-@", preset("94x.opt")}).core_size, 55440);
}

TEST(LibrarySettings, BaseAndDerivedValues) {
    Settings base;
    base.rounds = 100;
    base.core_size = 800;
    // The words are laid over the base: only -l is given, so rounds and core_size keep the base's
    // values. The -r below shows a word winning over the base.
    EXPECT_EQ(Settings::from_options({"-l", "20"}, base).rounds, 100);
    EXPECT_EQ(Settings::from_options({"-l", "20"}, base).core_size, 800);
    EXPECT_EQ(Settings::from_options({"-r", "3"}, base).rounds, 3);
    // -P without -r: every (offset, first mover) pair once.
    EXPECT_EQ(Settings::from_options({"-P"}).rounds, 15602);
    // With a core of 8000 and distance 200, the second warrior can start at 200 to 7800. That is
    // 7601 offsets, times two first movers, 15202 rounds.
    EXPECT_EQ(Settings::from_options({"-P", "-d", "200", "-l", "200"}).rounds, 15202);
    const Settings checked = Settings::from_options({"-s", "800"}).checked(2);
    EXPECT_EQ(checked.min_distance, 100);
    EXPECT_EQ(checked.pspace_size, 50);
    // For the core of 800 above, P-space is 800 / 16 = 50. Here 7 / 16 would round down to 0, yet
    // one cell is expected. The -l 1 keeps the warrior length within so small a core.
    EXPECT_EQ(Settings::from_options({"-s", "7", "-l", "1"}).checked(1).pspace_size, 1);
}

// One row of the table below: option words, and the exact text with which they must be refused.
struct Complaint {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters that GoogleTest accepts in names.
    const char* title;
    std::vector<std::string> words;
    // A positive count is passed to checked(). A negative one stands for checked(0), since 0
    // already means that checked() is not called.
    int warriors;  // 0: the words alone
    const char* text;
};

// Rows with a warrior count depend on it. Three warriors at distance 3000 need 9000 cells, more
// than the core of 8000, and W/(S-2) divides by zero when S is 2. Where several checks fail, their
// texts follow one another in one error, in a fixed order.
const Complaint kComplaints[] = {
    {"BadNumber", {"-r", "x"}, 0, "\nBad argument for \"-r\" switch\n"},
    {"MissingValue", {"-s"}, 0, "\nBad argument for \"-s\" switch\n"},
    {"OutOfRange", {"-l", "1001"}, 0, "\nOption \"-l\" value must be in the range 1 - 1000\n"},
    {"UnknownOption", {"-x"}, 0, "\nUnknown option \"-x\"\n"},
    {"WarriorFile", {"a.red"}, 0, "\nNot an option word \"a.red\"\n"},
    {"StandardInput",
     {"-@", "-"},
     0,
     "\nCannot open parameter file \"-\": no standard input is read here\n"},
    {"MissingFile",
     {"-@", "/nonexistent/options"},
     0,
     "\nCannot open parameter file \"/nonexistent/options\": No such file or directory\n"},
    {"DirectoryAsFile", {"-@", "/"}, 0, "\nCannot open parameter file \"/\": Is a directory\n"},
    {"EndlessFile",
     {"-@", "/dev/zero"},
     0,
     "\nParameter file is larger than 4 MiB (4194304 bytes)\n"
     "The error is located in \"/dev/zero\"\n"},
    {"UnreadableFormula", {"-=", "((("}, 0, "\nBad score formula\n"},
    {"FormulaWithAnOperatorMissing", {"-=", "W*"}, 0, "\nBad score formula\n"},
    {"BothFixed", {"-f", "-F", "200"}, 0, "\nOnly one of -f and -F can be given\n"},
    {"DistanceBelowLength",
     {"-d", "50"},
     0,
     "\nWarrior distance cannot be smaller than warrior length\n"},
    {"PositionBelowDistance",
     {"-F", "50"},
     0,
     "\nPosition of warrior #2 cannot be smaller than warrior distance\n"},
    {"PspaceBiggerThanCore",
     {"-s", "10", "-S", "20", "-l", "1"},
     0,
     "\nP-space is bigger than core\n"},
    {"Debugger", {"-e"}, 0, "\nOption \"-e\" needs the program's debugger\n"},
    {"Query", {"-Q", "1"}, 0, "\nOption \"-Q\" only sets the program's exit value\n"},
    {"CoreTooSmall", {"-d", "3000"}, 3, "\nCore size is too small\n"},
    {"PermutationOfThree", {"-P"}, 3, "\nPermutation cannot be used in multiwarrior battles\n"},
    {"BadFormula", {"-=", "W/(S-2)"}, 2, "\nBad score formula\n"},
    {"EveryCheckInOrder",
     {"-d", "3000", "-=", "1/(S-3)", "-P"},
     3,
     "\nCore size is too small\n\nBad score formula\n"
     "\nPermutation cannot be used in multiwarrior battles\n"},
    {"NoWarriors", {}, -1, "\nNo warrior file specified\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Complaint's namespace.
// Without it, the parameter would be printed as raw bytes.
void PrintTo(const Complaint& c, std::ostream* out) {
    *out << c.title;
}

class LibrarySettingsComplaint : public testing::TestWithParam<Complaint> {};

TEST_P(LibrarySettingsComplaint, IsTheCommandLinesText) {
    const Complaint& c = GetParam();
    try {
        const Settings settings = Settings::from_options(c.words);
        // A row for the words alone must have thrown in from_options already, so arriving here is
        // a failure. The return keeps checked() from throwing and hiding it.
        if (c.warriors == 0) {
            ADD_FAILURE() << "accepted";
            return;
        }
        settings.checked(c.warriors < 0 ? 0 : c.warriors);
        ADD_FAILURE() << "checked";
    } catch (const Error& error) {
        // The whole text is compared, with its leading and trailing newlines, because callers can
        // print what() as it stands.
        EXPECT_EQ(error.kind(), Error::Kind::Settings);
        EXPECT_EQ(std::string(error.what()), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Words, LibrarySettingsComplaint, testing::ValuesIn(kComplaints),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(LibrarySettings, ComplaintsAreThoseTheProgramPrints) {
    // The program prints its banner, then the same complaint.
    const libtest::ProgramRun run =
        libtest::run_server({"-d", "3000", "-=", "(", "a.red", "b.red", "c.red"});
    try {
        Settings::from_options({"-d", "3000", "-=", "("}).checked(3);
        ADD_FAILURE() << "checked";
    } catch (const Error& error) {
        const std::string text = error.what();
        // Guards the subtraction below: if the program printed less than the complaint, the
        // unsigned difference would wrap and substr would throw.
        ASSERT_GE(run.err.size(), text.size());
        EXPECT_EQ(run.err.substr(run.err.size() - text.size()), text);
    }
}

TEST(LibrarySettings, OptionsFileComplaintNamesTheFile) {
    libtest::TempDir dir;
    const std::string path = dir.write("bad.opt", "-r 10\n-s zero\n");
    try {
        Settings::from_options({"-@", path});
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        // The same complaint from plain words ends after its first line. The location line is
        // added because the bad word came from a file.
        EXPECT_EQ(std::string(error.what()),
                  "\nBad argument for \"-s\" switch\nThe error is located in \"" + path + "\"\n");
    }
}

TEST(LibrarySettings, FormulaThatCannotBeReadIsRefusedWhenMade) {
    // The program refuses it at once, whatever the warriors.
    const libtest::ProgramRun run = libtest::run_server({"-=", "(((", libtest::example("imp.red")});
    EXPECT_EQ(run.status, 2);
    const std::string complaint = "\nBad score formula\n";
    ASSERT_GE(run.err.size(), complaint.size());
    EXPECT_EQ(run.err.substr(run.err.size() - complaint.size()), complaint);
    Settings base;
    base.formula = "(((";
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one list. They cover a formula from the words, one
    // from the base, and one in hand-filled settings.
    for (const auto& make : {+[](const Settings&) { return Settings::from_options({"-=", "((("}); },
                             +[](const Settings& b) { return Settings::from_options({}, b); },
                             +[](const Settings& b) { return b.checked(2); }}) {
        try {
            make(base);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), Error::Kind::Settings);
            EXPECT_EQ(std::string(error.what()), complaint);
        }
    }
    // Whether a formula divides by zero depends on the battle: that waits.
    EXPECT_EQ(Settings::from_options({"-=", "W/(S-2)"}).formula, "W/(S-2)");
    // With the number of warriors known, S can be 2 and the divisor 0, so checked(2) refuses the
    // formula that from_options let through.
    EXPECT_THROW(Settings::from_options({"-=", "W/(S-2)"}).checked(2), Error);
}

TEST(LibrarySettings, OptionsFileThatCannotBeOpenedIsNamed) {
    libtest::TempDir dir;
    const std::string missing = dir.path() + "/missing.opt";
    const std::string outer = dir.write("outer.opt", "-r 3 -@ " + missing + "\n");
    try {
        Settings::from_options({"-@", outer});
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        // Two files are named: the one that could not be opened, with the system's reason, and the
        // one whose -@ asked for it.
        EXPECT_EQ(std::string(error.what()),
                  "\nCannot open parameter file \"" + missing +
                      "\": No such file or directory\nThe error is located in \"" + outer + "\"\n");
    }
    // The program's words stay as they were.
    const libtest::ProgramRun run = libtest::run_server({"-@", outer, libtest::example("imp.red")});
    // The program's wording has neither the missing file's name nor the reason, so the two texts
    // are tested separately.
    const std::string expected =
        "\nCannot open parameter file\nThe error is located in \"" + outer + "\"\n";
    ASSERT_GE(run.err.size(), expected.size());
    EXPECT_EQ(run.err.substr(run.err.size() - expected.size()), expected);
}

TEST(LibrarySettings, OptionsFilesAreReadUpToFourMebibytes) {
    libtest::TempDir dir;
    const size_t bound = 4 * 1024 * 1024;
    // The option itself is 4 characters, so the padding brings this file to exactly 4194304 bytes,
    // which is still accepted. The next file has one blank more and is refused.
    const std::string at = dir.write("at.opt", "-r 7" + std::string(bound - 4, ' '));
    const std::string beyond = dir.write("beyond.opt", "-r 7" + std::string(bound - 3, ' '));
    EXPECT_EQ(Settings::from_options({"-@", at}).rounds, 7);
    try {
        Settings::from_options({"-@", beyond});
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::Settings);
        EXPECT_EQ(std::string(error.what()),
                  "\nParameter file is larger than 4 MiB (4194304 bytes)\n"
                  "The error is located in \"" + beyond + "\"\n");
    }
    // A FIFO that no one writes to reads as empty instead of waiting.
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(libtest::ends_within(10, [&] {
        // A wrong result is reported through the exit status, not through a GoogleTest macro. The
        // -r after the FIFO shows that the remaining words are still read.
        if (Settings::from_options({"-@", fifo, "-r", "2"}).rounds != 2) std::_Exit(1);
    }));
}

TEST(LibrarySettings, PresetsByName) {
    const Settings tiny = Settings::preset("tiny");
    EXPECT_EQ(tiny, Settings::from_options({"-@", preset("tiny.opt")}));
    EXPECT_EQ(tiny.core_size, 800);
    EXPECT_EQ(tiny.rounds, 1);
    EXPECT_TRUE(Settings::preset("88").icws88);
    for (const char* name : {"88", "94", "94nop", "94x", "icws", "lp", "nano", "tiny"}) {
        EXPECT_NO_THROW(Settings::preset(name)) << name;
        const std::vector<std::string> names = Settings::preset_names();
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // A build that was never installed finds the source tree's presets.
    const std::vector<std::string> folders = Settings::preset_folders();
    // Must stop the test when the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(std::filesystem::path(folders.back()),
              std::filesystem::path(ZELKOR_SOURCE_DIR) / "presets");

    libtest::TempDir dir;
    dir.write("tiny.opt", "-s 900 ; not the hill's\n");
    // A folder passed in is searched instead of the usual ones: 900 comes from this file, where
    // the stock preset has 800.
    EXPECT_EQ(Settings::preset("tiny", dir.path()).core_size, 900);
    try {
        Settings::preset("huge", dir.path());
        ADD_FAILURE() << "found";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::Settings);
        // message() is the bare sentence, without the newlines that what() puts around it. The
        // list holds only the given folder's presets, named without their suffix.
        EXPECT_EQ(error.message(), "Unknown preset \"huge\"; the presets are: tiny");
    }
    libtest::TempDir empty;
    try {
        Settings::preset("tiny", empty.path());
        ADD_FAILURE() << "found";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Unknown preset \"tiny\"; there are no presets in " + empty.path());
    }
    // A name is a name: no folders, no suffix, nothing hidden.
    for (const std::string name : {"", "../presets/tiny", "tiny.opt", ".tiny", "nosuch"}) {
        try {
            Settings::preset(name);
            ADD_FAILURE() << name << " found";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), Error::Kind::Settings);
            // rfind with position 0 matches only at the start, so this is a prefix test. It fixes
            // the first two names and leaves the rest of the list open.
            EXPECT_EQ(error.message().rfind("Unknown preset \"" + name + "\"; the presets are: 88 94 ", 0), 0u)
                << error.message();
        }
    }
}

TEST(LibrarySettings, PresetFolderFromTheEnvironment) {
    libtest::TempDir dir;
    dir.write("mine.opt", "-s 1234 -l 10\n");
    ASSERT_EQ(setenv("ZELKOR_PRESETS", dir.path().c_str(), 1), 0);
    const std::vector<std::string> folders = Settings::preset_folders();
    const Settings mine = Settings::preset("mine");
    // The variable belongs to the whole process, so it is removed before the checks: an ASSERT
    // that fails returns at once and would leave it set for later tests.
    unsetenv("ZELKOR_PRESETS");
    EXPECT_EQ(mine.core_size, 1234);
    // After the installed folders, before the source tree's.
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[folders.size() - 2], dir.path());
    // The folders are looked up anew on each call, so the preset is gone once the variable is.
    EXPECT_THROW(Settings::preset("mine"), Error);
}

TEST(LibrarySettings, CheckedRefusesValuesOutsideTheRanges) {
    Settings s;
    s.core_size = 0;
    s.processes = -1;
    try {
        s.checked(2);
        ADD_FAILURE() << "checked";
    } catch (const Error& error) {
        // Fields set by hand skip the option parser, so checked() tests the ranges itself and
        // reports both bad values in one error. The limit for -s is 2^30, which lets the sum of
        // two core addresses fit in an int32_t.
        EXPECT_EQ(std::string(error.what()),
                  "\nOption \"-s\" value must be in the range 1 - 1073741824\n"
                  "\nOption \"-p\" value must be in the range 1 - 2147483647\n");
    }
    // At distance 100, 37 warriors would need only 3700 of 8000 cells, so it is the count itself
    // that is refused.
    EXPECT_THROW(Settings{}.checked(37), Error);
}

}  // namespace
