// Settings through the library: option words and options files (the
// presets), the base a runner starts from, the derived values, and the
// complaints the command line would print.
#include <gtest/gtest.h>
#include <zelkor/zelkor.h>

#include "lib_support.h"

namespace {

using zelkor::Error;
using zelkor::Settings;

std::string preset(const std::string& name) {
    return std::string(ZELKOR_SOURCE_DIR) + "/presets/" + name;
}

// Each value differs from its default, so a word that was dropped would show up here. Toggles and
// valued options are mixed in one list to check that a value is not taken for a word of its own.
TEST(LibrarySettings, WordsAndDefaults) {
    EXPECT_EQ(Settings::from_options({}), Settings{});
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
    // The word "-ff" flips the flag on and off again, then "-f" turns it on: an odd number of
    // flips, spread over two words.
    EXPECT_TRUE(Settings::from_options({"-ff", "-f"}).fixed_series);
}

TEST(LibrarySettings, PresetsAreOptionsFiles) {
    // The rounds come from the word after the file, the other values from the file itself. A
    // preset that was not read would leave the default core of 8000 cells.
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
    // Only the named option changes: values of the base that no word mentions survive, and a word
    // such as "-r 3" overrides the base.
    EXPECT_EQ(Settings::from_options({"-l", "20"}, base).rounds, 100);
    EXPECT_EQ(Settings::from_options({"-l", "20"}, base).core_size, 800);
    EXPECT_EQ(Settings::from_options({"-r", "3"}, base).rounds, 3);
    // -P without -r: every (offset, first mover) pair once.
    EXPECT_EQ(Settings::from_options({"-P"}).rounds, 15602);
    // The count is twice (core - 2 * distance + 1). With distance 200 the offsets run from 200 to
    // 7800, which is 7601 of them and 15202 rounds; the default distance of 100 gives 7801 and
    // 15602.
    EXPECT_EQ(Settings::from_options({"-P", "-d", "200", "-l", "200"}).rounds, 15202);
    // checked() fills in what the words left open: the distance becomes the length, 100, and the
    // P-space becomes 800 / 16 = 50.
    const Settings checked = Settings::from_options({"-s", "800"}).checked(2);
    EXPECT_EQ(checked.min_distance, 100);
    EXPECT_EQ(checked.pspace_size, 50);
    // The divisor is the largest one from 16 down that divides the core size. For 7 that is 7
    // itself, leaving a P-space of 1.
    EXPECT_EQ(Settings::from_options({"-s", "7", "-l", "1"}).checked(1).pspace_size, 1);
}

// A positive `warriors` is the count handed to checked(). A negative one stands for a count of
// zero, because 0 already means that from_options() must throw by itself.
struct Complaint {
    const char* title;
    std::vector<std::string> words;
    int warriors;  // 0: the words alone
    const char* text;
};

// The rows with warriors depend on their number. Three warriors 3000 apart need 9000 cells, more
// than the default 8000, and "W/(S-2)" divides by zero once S reaches 2. When several checks fail,
// one exception carries all their texts joined in check order.
const Complaint kComplaints[] = {
    {"BadNumber", {"-r", "x"}, 0, "\nBad argument for \"-r\" switch\n"},
    {"MissingValue", {"-s"}, 0, "\nBad argument for \"-s\" switch\n"},
    {"OutOfRange", {"-l", "1001"}, 0, "\nOption \"-l\" value must be in the range 1 - 1000\n"},
    {"UnknownOption", {"-x"}, 0, "\nUnknown option \"-x\"\n"},
    {"WarriorFile", {"a.red"}, 0, "\nNot an option word \"a.red\"\n"},
    {"StandardInput", {"-@", "-"}, 0, "\nCannot open parameter file\n"},
    {"MissingFile", {"-@", "/nonexistent/options"}, 0, "\nCannot open parameter file\n"},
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
     {"-d", "3000", "-=", "(", "-P"},
     3,
     "\nCore size is too small\n\nBad score formula\n"
     "\nPermutation cannot be used in multiwarrior battles\n"},
    {"NoWarriors", {}, -1, "\nNo warrior file specified\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Complaint. Without it a failing row would be shown as raw bytes.
void PrintTo(const Complaint& c, std::ostream* out) {
    *out << c.title;
}

class LibrarySettingsComplaint : public testing::TestWithParam<Complaint> {};

TEST_P(LibrarySettingsComplaint, IsTheCommandLinesText) {
    const Complaint& c = GetParam();
    try {
        const Settings settings = Settings::from_options(c.words);
        if (c.warriors == 0) {
            ADD_FAILURE() << "accepted";
            // Without this return the row would go on to checked(0) and add a second, misleading
            // failure about missing warriors.
            return;
        }
        settings.checked(c.warriors < 0 ? 0 : c.warriors);
        ADD_FAILURE() << "checked";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::Settings);
        EXPECT_EQ(std::string(error.what()), c.text);
    }
}

// The titles become test names, so they must be unique and hold only letters, digits and
// underscores.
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
        // The subtraction below is unsigned: if the output were shorter than the text it would
        // wrap around, and substr would throw instead of reporting a failed comparison.
        ASSERT_GE(run.err.size(), text.size());
        EXPECT_EQ(run.err.substr(run.err.size() - text.size()), text);
    }
}

TEST(LibrarySettings, OptionsFileComplaintNamesTheFile) {
    libtest::TempDir dir;
    // The first line is valid and the second is not, so the complaint must come from the word that
    // failed, followed by the path exactly as it was given to "-@".
    const std::string path = dir.write("bad.opt", "-r 10\n-s zero\n");
    try {
        Settings::from_options({"-@", path});
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "\nBad argument for \"-s\" switch\nThe error is located in \"" + path + "\"\n");
    }
}

TEST(LibrarySettings, CheckedRefusesValuesOutsideTheRanges) {
    // Fields set directly never pass the range checks on option words, so checked() has to test
    // them again. It gathers both complaints into one exception, core size before processes.
    Settings s;
    s.core_size = 0;
    s.processes = -1;
    try {
        s.checked(2);
        ADD_FAILURE() << "checked";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "\nOption \"-s\" value must be in the range 1 - 1073741824\n"
                  "\nOption \"-p\" value must be in the range 1 - 2147483647\n");
    }
    // The default core has room for 37 warriors 100 cells apart, so this refusal comes from the
    // limit of 36 warriors and not from the core size.
    EXPECT_THROW(Settings{}.checked(37), Error);
}

}  // namespace
