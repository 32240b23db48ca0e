// Assembling through the library: a clean warrior with its listing, sources
// with warnings and with errors (the diagnostics are zelkor-server's standard
// error), files that cannot be opened or read or are too large, and what a
// warrior records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zelkor/zelkor.h>

#include <cstdlib>

#include "lib_support.h"

namespace {

using libtest::run_server;
using zelkor::Error;

TEST(LibraryAssembly, CleanWarriorWithTheProgramsListing) {
    const zelkor::Settings settings;
    const std::string path = libtest::example("dwarf.red");
    const zelkor::Warrior warrior = zelkor::load(path, settings);
    EXPECT_EQ(warrior.name(), "Pebble");
    EXPECT_EQ(warrior.author(), "Zelkor examples");
    EXPECT_EQ(warrior.file_name(), path);
    EXPECT_EQ(warrior.length(), 4);
    EXPECT_EQ(warrior.start(), 1);
    EXPECT_EQ(warrior.diagnostics(), "");
    // Zero rounds are asked for, so standard output can be compared with the listing as a whole.
    const libtest::ProgramRun run = run_server({"-r", "0", path});
    EXPECT_EQ(warrior.listing(), run.out);
    EXPECT_EQ(run.err, "");
    // No warrior count was passed to load(), so the settings must come back as checked for the
    // default of two warriors.
    EXPECT_EQ(warrior.settings(), settings.checked(2));
    EXPECT_EQ(warrior.assembled_warriors(), 2);
}

TEST(LibraryAssembly, SourceTextAndFileGiveTheSameWarrior) {
    libtest::TempDir dir;
    const std::string source = ";name Twin\nmov 0, 1\n";
    const std::string path = dir.write("twin.red", source);
    const zelkor::Warrior from_file = zelkor::load(path, {});
    // The name given here differs from the full path given to load(), so the equal listings and
    // diagnostics below also show that neither repeats the path it was given.
    const zelkor::Warrior from_text = zelkor::assemble(source, {}, "twin.red");
    EXPECT_EQ(from_text.source(), source);
    EXPECT_EQ(from_file.source(), source);
    EXPECT_EQ(from_text.listing(), from_file.listing());
    EXPECT_EQ(from_text.diagnostics(), from_file.diagnostics());
    EXPECT_EQ(from_text.source_hash(), from_file.source_hash());
    // FNV-1a 64 of the bytes: fixed on every machine.
    EXPECT_EQ(zelkor::assemble("", {}).source_hash(), 14695981039346656037ull);
    // One round of the hash: the 64-bit offset basis is xored with 0x61, the byte of "a", then
    // multiplied by the prime 0x100000001b3 modulo 2^64.
    EXPECT_EQ(zelkor::assemble("a", {}).source_hash(), 0xaf63dc4c8601ec8cull);
}

// Sources and what zelkor-server says about them, as standard error.
struct Case {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* title;
    const char* source;
    bool assembles;
};

// No expected messages are stored here: each run takes them from the program, so a new case needs
// only a source and whether it assembles.
const Case kCases[] = {
    {"WarningsOnly", ";name W\n;assert 1\nmov 0, 1\nmov 0, 1 2\n", true},
    {"NoAssert", ";name N\nmov 0, 1\n", true},
    {"Errors", ";name E\n;assert 1\nmov 0, nowhere\nfoo bar\n", false},
    {"TooMany", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n", false},
    {"NoInstructions", ";assert 1\n", true},
    {"DuplicatesInFor", ";assert 1\nfor 3\nmov 0, undefined\nrof\n", false},
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Case; without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.title;
}

class LibraryDiagnostics : public testing::TestWithParam<Case> {};

TEST_P(LibraryDiagnostics, AreTheProgramsStandardError) {
    const Case& c = GetParam();
    libtest::TempDir dir;
    const std::string path = dir.write("w.red", c.source);
    const libtest::ProgramRun run = run_server({"-r", "0", path});
    if (c.assembles) {
        // The text is assembled under the path the program was given, so that a message naming the
        // file would read the same on both sides.
        const zelkor::Warrior warrior = zelkor::assemble(c.source, {}, path);
        EXPECT_EQ(warrior.diagnostics(), run.err);
        EXPECT_EQ(warrior.listing(), run.out);
        EXPECT_EQ(zelkor::load(path, {}).diagnostics(), run.err);
        return;
    }
    // Stops the case if the program accepted the source, as its standard error would then be no
    // reference for a failure.
    ASSERT_NE(run.status, 0);
    // Pass 0 assembles the text and pass 1 loads the file; both must throw with the same
    // diagnostics. ADD_FAILURE only records that nothing was thrown, so the other pass still runs.
    for (int from_file = 0; from_file < 2; ++from_file) {
        try {
            if (from_file)
                zelkor::load(path, {});
            else
                zelkor::assemble(c.source, {}, path);
            ADD_FAILURE() << "assembled";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), Error::Kind::Assembly);
            EXPECT_EQ(error.diagnostics(), run.err);
            EXPECT_EQ(std::string(error.what()), run.err);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, LibraryDiagnostics, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(LibraryAssembly, FilesThatCannotBeRead) {
    libtest::TempDir dir;
    // The second path is the directory itself: Linux lets it be opened for reading but fails the
    // read, which is a different failure from a missing name.
    for (const std::string& path : {dir.path() + "/missing.red", dir.path()}) {
        const libtest::ProgramRun run = run_server({"-r", "0", path});
        try {
            zelkor::load(path, {});
            ADD_FAILURE() << path << " loaded";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), Error::Kind::File) << path;
            EXPECT_EQ(error.diagnostics(), run.err) << path;
            // Two empty texts would satisfy the comparison above, so a message is required as
            // well.
            EXPECT_NE(error.diagnostics(), "");
        }
    }
}

TEST(LibraryAssembly, FilesAreReadUpToFourMebibytes) {
    libtest::TempDir dir;
    const size_t bound = 4 * 1024 * 1024;
    const std::string source = ";name At\n;assert 1\nmov 0, 1\n";
    // The source has 28 bytes, so 4194276 newlines bring the file to exactly 4194304, the largest
    // size accepted. The next file has the full bound in newlines after the source and is 28 bytes
    // over.
    const std::string at = dir.write("at.red", source + std::string(bound - source.size(), '\n'));
    EXPECT_EQ(zelkor::load(at, {}).name(), "At");
    const std::string beyond = dir.write("beyond.red", source + std::string(bound, '\n'));
    // /dev/zero reports no useful size and never ends, so the limit has to hold for the bytes
    // actually read, not just for a size asked for beforehand.
    for (const std::string& path : {beyond, std::string("/dev/zero")}) {
        const libtest::ProgramRun run = run_server({"-r", "0", path});
        try {
            zelkor::load(path, {});
            ADD_FAILURE() << path << " loaded";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), Error::Kind::File) << path;
            EXPECT_EQ(error.diagnostics(), run.err) << path;
            EXPECT_EQ(error.message(),
                      "Error:\n        File '" + path + "' is larger than 4 MiB (4194304 bytes)");
        }
    }
    // A FIFO that no one writes to reads as an empty source at once.
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary open of a FIFO for reading waits for a writer, so the load runs in a child with
    // a ten-second limit. A failed expectation in the child would not reach this process, so a
    // wrong length is reported through the exit status; _Exit also skips the exit handlers copied
    // from the parent.
    EXPECT_TRUE(libtest::ends_within(10, [&] {
        if (zelkor::load(fifo, {}).length() != 0) std::_Exit(1);
    }));
}

TEST(LibraryAssembly, PathWithANulIsRefused) {
    const std::string imp = libtest::example("imp.red");
    // The explicit lengths keep the NUL, where a plain C string would end at it. Cut at its NUL,
    // the first path would name the existing imp.red, so a load that passed it on as a C string
    // would succeed.
    for (const std::string& path : {imp + std::string("\0x", 2), std::string("\0", 1) + imp}) {
        try {
            zelkor::load(path, {});
            ADD_FAILURE() << "loaded";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), Error::Kind::File);
            std::string shown = path;
            // The message shows the NUL as two visible characters, a backslash and a zero; each
            // path holds exactly one, so one replacement is enough.
            shown.replace(shown.find('\0'), 1, "\\0");
            EXPECT_EQ(error.message(), "Error:\n        File name '" + shown + "' holds a NUL byte");
            EXPECT_EQ(error.diagnostics(), error.what());
        }
    }
}

TEST(LibraryAssembly, ConstantsTakeTheBattlesValues) {
    const std::string source = ";assert 1\ndat CORESIZE-1, WARRIORS\ndat ROUNDS, PSPACESIZE\n";
    const zelkor::Settings settings = zelkor::Settings::from_options({"-s", "800", "-r", "7"});
    // The count of 3 is what WARRIORS takes, and it matches the three paths given to the program
    // below.
    const zelkor::Warrior three = zelkor::assemble(source, settings, "c.red", 3);
    libtest::TempDir dir;
    const std::string path = dir.write("c.red", source);
    const libtest::ProgramRun run = run_server({"-s", "800", "-r", "7", path, path, path});
    // The program lists each of the three; the library's one listing is the first.
    EXPECT_EQ(run.out.substr(0, three.listing().size()), three.listing());
    // CORESIZE-1 is 799, which the listing shows as 799 - 800 = -1. In the second instruction
    // ROUNDS is the 7 from the options and PSPACESIZE is 50, a sixteenth of the core of 800.
    EXPECT_NE(three.listing().find("DAT.F  $    -1, $     3"), std::string::npos)
        << three.listing();
    EXPECT_NE(three.listing().find("DAT.F  $     7, $    50"), std::string::npos)
        << three.listing();
}

TEST(LibraryAssembly, SettingsThatFailTheirChecksAssembleNothing) {
    // Stands outside the try block: these options must be accepted when parsed and refused only by
    // assemble(), which is given the warrior count.
    const zelkor::Settings settings = zelkor::Settings::from_options({"-d", "5000"});
    try {
        zelkor::assemble("mov 0, 1\n", settings, "x.red", 2);
        ADD_FAILURE() << "assembled";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::Settings);
        EXPECT_EQ(std::string(error.what()), "\nCore size is too small\n");
    }
}

}  // namespace
