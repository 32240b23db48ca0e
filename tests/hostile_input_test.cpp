// Hostile input, run through the built program: files that are not Redcode,
// sizes at the edge of every range, nesting without end, missing and
// unreadable files, a closed standard input, huge arguments, and the tiny
// cores and far start offsets where careless arithmetic would leave the core.
// Every row gives the exact message and exit status the user gets; none may
// crash, hang, or report a failure as success.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELKOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKOR_UNDER_ASAN 1
#endif
#endif

namespace {

// How the program is started.
enum class Feed {
    Normal,       // standard input holds the row's input
    ClosedStdin,  // standard input is closed
    MemoryLimit,  // memory is limited to MEMORY_LIMIT_MB (see run_row)
};

enum class Match { Exact, Prefix, Suffix, Contains };

// One hostile input. Texts may hold the placeholders that `expand` replaces:
// {dir} (the fixture directory), {bin} (the program itself), {banner} (the
// usage banner) and the {long_...} arguments of 100 KB.
struct HostileRow {
    const char* name;
    std::vector<std::string> args;
    Feed feed;
    std::string input;
    Match err_match;
    std::string err;
    Match out_match;
    std::string out;
    int status;  // as the program gives it: -2 is reported as 254
    // When set, the standard error after `err` (a Prefix) must be one or more
    // repetitions of this text.
    std::string err_repeated_tail = "";
    // The row needs a file that cannot be read, which root can always read.
    bool needs_non_root = false;
    // The row's failing allocation is a throwing one, which the address
    // sanitizer's runtime turns into a fatal report instead of std::bad_alloc.
    bool not_under_asan = false;
};

// Test names carry the row's name; the whole record would print as bytes.
void PrintTo(const HostileRow& row, std::ostream* os) {
    *os << row.name;
}

constexpr int MEMORY_LIMIT_MB = 2048;

constexpr const char* ASSEMBLY_ABORT = "\nToo many errors or warnings.\nProgram aborted.\n";
constexpr const char* MISSING_ASSERT =
    "Warning:\n        Missing ';assert'. Warrior may not work with the current setting\n";

std::string repeat(const std::string& text, int times) {
    std::string result;
    result.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

std::string warrior(const std::string& name, const std::string& body) {
    return ";name " + name + "\n;author H\n;assert 1\n" + body;
}

// The fixture files, made once per test process.
class HostileInput : public testing::TestWithParam<HostileRow> {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const TempDir& d = *dir_;
        d.write("imp.red", warrior("Imp", "MOV 0, 1\n"));
        d.write("skip.red", warrior("Skipper", "SEQ 0, 0\n"));
        d.write("stay.red", warrior("Stayer", "JMP 0\n"));
        d.write("far.red", warrior("Far", "DAT 0\nDAT 0\nDAT 0\nEND 5000\n"));
        d.write("loader.red", warrior("Loader", "LDP.AB #0, $1\n"));
        d.write("bumper.red", warrior("Bumper", "NOP.F >0, $0\n"));

        // Bytes of every value, NUL, carriage return and 0xff included.
        std::string noise;
        uint32_t x = 12345;
        for (int i = 0; i < 4096; ++i) {
            x = x * 1103515245u + 12345u;
            noise += static_cast<char>((x >> 16) & 0xff);
        }
        d.write("noise.bin", noise);

        // One physical line of nearly 4 MB: 16000 logical lines of 255
        // blanks, then an instruction that names an undefined label.
        d.write("four_mb.red", std::string(255 * 16000, ' ') + "JMP zz");

        // The program's own first megabyte: an executable's bytes, within the
        // bound on a warrior file whatever the build.
        const std::string program = read_file(ZELKOR_BIN);
        d.write("program_head.bin", program.substr(0, 1 << 20));

        // Files at the bound of 4 MiB and one byte beyond it, and a FIFO that
        // no one writes to.
        const size_t bound = 4 * 1024 * 1024;
        const std::string imp_source = warrior("Imp", "MOV 0, 1\n");
        d.write("at_bound.red", imp_source + std::string(bound - imp_source.size(), '\n'));
        d.write("beyond_bound.red", std::string(bound + 1, ' '));
        d.write("at_bound.opt", "-r 3" + std::string(bound - 4, ' '));
        d.write("beyond_bound.opt", "-r 3" + std::string(bound - 3, ' '));
        mkfifo((d.path() + "/fifo").c_str(), 0600);

        d.write("for_deep_ok.red",
                warrior("Nest", repeat("FOR 1\n", 200) + "MOV 0, 1\n" + repeat("ROF\n", 200)));
        d.write("for_too_deep.red",
                warrior("Nest", repeat("FOR 1\n", 5000) + "MOV 0, 1\n" + repeat("ROF\n", 5000)));
        d.write("for_busy.red", warrior("Busy", "FOR 2147483647\n;assert 1\nROF\nMOV 0, 1\n"));
        d.write("for_2_40.red",
                warrior("Nest", repeat("FOR 2\n", 40) + "MOV 0, 1\n" + repeat("ROF\n", 40)));

        d.write("equ_loop.red", warrior("Loop", "a EQU b\nb EQU a\nMOV a, 0\n"));
        std::string chain;
        for (int i = 0; i < 10000; ++i)
            chain += "a" + std::to_string(i) + " EQU a" + std::to_string(i + 1) + "\n";
        d.write("equ_chain.red", warrior("Chain", chain + "a10000 EQU a0\nMOV a0, 0\n"));

        d.write("self.opt", "-@ " + d.path() + "/self.opt\n");
        std::filesystem::create_directory(d.path() + "/a_directory");
        chmod(d.write("unreadable.red", warrior("Hidden", "MOV 0, 1\n")).c_str(), 0);
        chmod(d.write("unreadable.opt", "-r 2\n").c_str(), 0);

        // The usage banner, as the program prints it before its first complaint.
        RunResult none = run_zelkor({});
        const std::string tail = "\nNo warrior file specified\n";
        ASSERT_TRUE(none.err.size() > tail.size() &&
                    none.err.compare(none.err.size() - tail.size(), tail.size(), tail) == 0);
        banner_ = none.err.substr(0, none.err.size() - tail.size());
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string expand(std::string text) {
        const std::string long_name = dir_->path() + "/" + std::string(100 * 1024, 'n') + ".red";
        const std::string long_option = "-" + std::string(100 * 1024, 'x');
        const std::pair<std::string, std::string> placeholders[] = {
            {"{dir}", dir_->path()},
            {"{bin}", ZELKOR_BIN},
            {"{banner}", banner_},
            {"{long_name}", long_name},
            {"{long_digits}", std::string(100 * 1024, '9')},
            {"{long_deep_formula}",
             std::string(50 * 1024, '(') + "1" + std::string(50 * 1024, ')')},
            {"{long_flat_formula}", repeat("1+", 50 * 1024 - 1) + "1"},
            {"{long_option}", long_option},
        };
        for (const auto& [key, value] : placeholders) {
            for (size_t at = text.find(key); at != std::string::npos;
                 at = text.find(key, at + value.size()))
                text.replace(at, key.size(), value);
        }
        return text;
    }

    static std::unique_ptr<TempDir> dir_;
    static std::string banner_;
};

std::unique_ptr<TempDir> HostileInput::dir_;
std::string HostileInput::banner_;

// The notices the address sanitizer prints itself when it refuses an
// allocation (the program then reports it); they are not the program's.
std::string without_sanitizer_notices(const std::string& text) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (!(line.rfind("==", 0) == 0 &&
              line.find("WARNING: AddressSanitizer failed to allocate") != std::string::npos))
            kept += line;
        start = end;
    }
    return kept;
}

// Runs the program for a row. A memory-limited run goes through the shell:
// "ulimit -v" bounds the address space; under the address sanitizer, which
// needs a vast address space of its own, the same bound is set on a single
// allocation instead.
RunResult run_row(const HostileRow& row, const std::vector<std::string>& args,
                  const std::string& input) {
    if (row.feed != Feed::MemoryLimit)
        return run_binary(ZELKOR_BIN, args, input, "", row.feed == Feed::ClosedStdin);
    const std::string limit = std::to_string(MEMORY_LIMIT_MB);
#ifdef ZELKOR_UNDER_ASAN
    const std::string script =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:"
        "max_allocation_size_mb=" +
        limit + "\" exec \"$0\" \"$@\"";
#else
    const std::string script =
        "ulimit -v " + std::to_string(MEMORY_LIMIT_MB * 1024) + " && exec \"$0\" \"$@\"";
#endif
    std::vector<std::string> shell_args = {"-c", script, ZELKOR_BIN};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    return run_binary("/bin/sh", shell_args, input);
}

void expect_text(const char* stream, Match match, const std::string& expected,
                 const std::string& actual) {
    switch (match) {
        case Match::Exact: EXPECT_EQ(actual, expected) << stream; break;
        case Match::Prefix:
            EXPECT_EQ(actual.substr(0, expected.size()), expected) << stream << ":\n" << actual;
            break;
        case Match::Suffix:
            EXPECT_TRUE(
                actual.size() >= expected.size() &&
                actual.compare(actual.size() - expected.size(), expected.size(), expected) == 0)
                << stream << " ends otherwise:\n"
                << actual;
            break;
        case Match::Contains:
            EXPECT_NE(actual.find(expected), std::string::npos)
                << stream << " lacks \"" << expected << "\":\n"
                << actual;
            break;
    }
}

TEST_P(HostileInput, GivesTheMessageAndStatus) {
    const HostileRow& row = GetParam();
    if (row.needs_non_root && geteuid() == 0)
        GTEST_SKIP() << "running as root, which can read a file of mode 000";
#ifdef ZELKOR_UNDER_ASAN
    if (row.not_under_asan)
        GTEST_SKIP() << "the address sanitizer ends the process on a failed throwing allocation "
                        "instead of raising std::bad_alloc; the plain build runs this row";
#endif
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(expand(arg));
    RunResult result = run_row(row, args, expand(row.input));

    EXPECT_EQ(result.status, exit_value(row.status));
    const std::string err = without_sanitizer_notices(result.err);
    const std::string expected_err = expand(row.err);
    expect_text("standard error", row.err_match, expected_err, err);
    if (!row.err_repeated_tail.empty() && err.size() >= expected_err.size()) {
        const std::string tail = expand(row.err_repeated_tail);
        const std::string rest = err.substr(expected_err.size());
        ASSERT_FALSE(rest.empty()) << "no \"" << tail << "\" after the message";
        EXPECT_EQ(rest, repeat(tail, static_cast<int>(rest.size() / tail.size())));
    }
    expect_text("standard output", row.out_match, expand(row.out), result.out);
}

std::vector<std::string> imps(int count) {
    return std::vector<std::string>(static_cast<size_t>(count), "{dir}/imp.red");
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const HostileRow HOSTILE_ROWS[] = {
    // Files that are not Redcode: every line draws an error until the ninth
    // distinct one ends the run.
    {"ExecutableAsWarrior",
     {"-b", "{dir}/program_head.bin"},
     Feed::Normal,
     "",
     Match::Suffix,
     ASSEMBLY_ABORT,
     Match::Exact,
     "",
     3},
    {"BinaryNoiseAsWarrior",
     {"-b", "{dir}/noise.bin"},
     Feed::Normal,
     "",
     Match::Suffix,
     ASSEMBLY_ABORT,
     Match::Exact,
     "",
     3},

    // A 10 MB line is read as lines of 255 characters, numbered on.
    {"FourMegabyteSingleLine",
     {"-b", "{dir}/four_mb.red"},
     Feed::Normal,
     "",
     Match::Exact,
     std::string(MISSING_ASSERT) +
         "Error in line 16001: 'JMP zz'\n        Undefined label or symbol: 'zz'\n"
         "\nSource: filename '{dir}/four_mb.red'\nNumber of errors: 1\nNumber of warnings: 1\n\n",
     Match::Exact,
     "",
     3},

    // Warrior files are read up to 4 MiB: a file at the bound plays, one
    // beyond it and an endless one are refused, a FIFO without a writer
    // reads as empty at once.
    {"WarriorFileAtTheBound",
     {"-b", "{dir}/at_bound.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "",
     Match::Exact,
     "Imp by H scores 0\n",
     0},
    {"WarriorFileBeyondTheBound",
     {"-b", "{dir}/imp.red", "{dir}/beyond_bound.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error:\n        File '{dir}/beyond_bound.red' is larger than 4 MiB (4194304 bytes)\n",
     Match::Exact,
     "",
     3},
    {"EndlessWarriorFile",
     {"-b", "/dev/zero"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error:\n        File '/dev/zero' is larger than 4 MiB (4194304 bytes)\n",
     Match::Exact,
     "",
     3},
    {"StandardInputBeyondTheBound",
     {"-b", "-"},
     Feed::Normal,
     std::string(4 * 1024 * 1024 + 1, ' '),
     Match::Exact,
     "Error:\n        Standard input holds more than 4 MiB (4194304 bytes) for one warrior\n",
     Match::Exact,
     "",
     3},
    {"FifoWithoutWriterAsWarrior",
     {"-b", "{dir}/imp.red", "{dir}/fifo"},
     Feed::Normal,
     "",
     Match::Exact,
     std::string(MISSING_ASSERT) +
         "Warning:\n        No instructions\n\nSource: filename '{dir}/fifo'\n"
         "Number of warnings: 2\n\n",
     Match::Exact,
     "Imp by H scores 3\nUnknown by Anonymous scores 0\nResults: 1 0 0\n",
     0},

    // Nested FOR blocks: a moderate depth assembles; a depth without bound
    // is refused line by line; counts that multiply past 1000 instructions
    // stop at the limit instead of unrolling 2^40 statements.
    {"NestedForBlocksWithinBound",
     {"-b", "{dir}/for_deep_ok.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "",
     Match::Exact,
     "Nest by H scores 0\n",
     0},
    {"NestedForBlocksTooDeep",
     {"-b", "{dir}/for_too_deep.red"},
     Feed::Normal,
     "",
     Match::Suffix,
     std::string("        Buffer overflow. Substitution is too complex\n") + ASSEMBLY_ABORT,
     Match::Exact,
     "",
     3},
    {"NestedForBlocksMultiplyPastTheLimit",
     {"-b", "{dir}/for_2_40.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error:\n        Lines generated by the source exceed the limit 1000\n"
     "\tIgnoring code generation\n"
     "\nSource: filename '{dir}/for_2_40.red'\nNumber of errors: 1\n\n",
     Match::Exact,
     "",
     3},

    // A block of two thousand million iterations that emit nothing: the
    // work is bounded, and the bound reported at the line being expanded.
    {"ForBlockBusyWithoutInstructions",
     {"-b", "{dir}/for_busy.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error in line 5: ';assert 1'\n        Buffer overflow. Substitution is too complex\n"
     "Warning:\n        No instructions\n"
     "\nSource: filename '{dir}/for_busy.red'\nNumber of errors: 1\nNumber of warnings: 1\n\n",
     Match::Exact,
     "",
     3},

    // EQU texts that refer to themselves.
    {"EquReferringToItself",
     {"-b", "{dir}/equ_loop.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error in line 5: 'b EQU a'\n        Recursive reference of label 'a'\n"
     "Warning:\n        No instructions\n"
     "\nSource: filename '{dir}/equ_loop.red'\nNumber of errors: 1\nNumber of warnings: 1\n\n",
     Match::Exact,
     "",
     3},
    // A chain of 10001 texts that closes on itself is cut off at the
    // nesting bound before it can exhaust the stack.
    {"EquChainClosingOnItself",
     {"-b", "{dir}/equ_chain.red"},
     Feed::Normal,
     "",
     Match::Suffix,
     "        Buffer overflow. Substitution is too complex\nWarning:\n        No instructions\n"
     "\nSource: filename '{dir}/equ_chain.red'\nNumber of errors: 1\nNumber of warnings: 1\n\n",
     Match::Exact,
     "",
     3},

    // Sizes that cannot be had end through "Out of memory" with status -2.
    {"ThirtySixWarriorsWithTheLargestProcessLimit", with({"-b", "-p", "2147483647"}, imps(36)),
     Feed::MemoryLimit, "", Match::Exact, "Out of memory\n", Match::Exact, "", -2},
    {"LargestCore", with({"-b", "-s", "1073741824"}, imps(2)), Feed::MemoryLimit, "", Match::Exact,
     "Out of memory\n", Match::Exact, "", -2},
    {"LargestPSpace", with({"-b", "-s", "1073741824", "-S", "1073741824"}, imps(2)),
     Feed::MemoryLimit, "", Match::Exact, "Out of memory\n", Match::Exact, "", -2, "", false, true},

    // Options files.
    {"OptionsFileNamingItself",
     {"-@", "{dir}/self.opt"},
     Feed::Normal,
     "",
     Match::Prefix,
     "{banner}\nCannot open parameter file\n",
     Match::Exact,
     "",
     2,
     "The error is located in \"{dir}/self.opt\"\n"},
    {"MissingOptionsFile",
     {"-@", "{dir}/missing.opt"},
     Feed::Normal,
     "",
     Match::Exact,
     "{banner}\nCannot open parameter file\n",
     Match::Exact,
     "",
     2},
    {"UnreadableOptionsFile",
     {"-@", "{dir}/unreadable.opt"},
     Feed::Normal,
     "",
     Match::Exact,
     "{banner}\nCannot open parameter file\n",
     Match::Exact,
     "",
     2,
     "",
     true},
    {"DirectoryAsOptionsFile",
     {"-@", "{dir}/a_directory", "{dir}/imp.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "{banner}\nCannot open parameter file\n",
     Match::Exact,
     "",
     2},

    // Options files are read up to 4 MiB too.
    {"OptionsFileAtTheBound",
     {"-b", "-@", "{dir}/at_bound.opt", "{dir}/imp.red", "{dir}/stay.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "",
     Match::Exact,
     "Imp by H scores 3\nStayer by H scores 3\nResults: 0 0 3\n",
     0},
    {"OptionsFileBeyondTheBound",
     {"-@", "{dir}/beyond_bound.opt", "{dir}/imp.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "{banner}\nParameter file is larger than 4 MiB (4194304 bytes)\n"
     "The error is located in \"{dir}/beyond_bound.opt\"\n",
     Match::Exact,
     "",
     2},
    {"EndlessOptionsFile",
     {"-@", "/dev/zero", "{dir}/imp.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "{banner}\nParameter file is larger than 4 MiB (4194304 bytes)\n"
     "The error is located in \"/dev/zero\"\n",
     Match::Exact,
     "",
     2},
    {"OptionsFromStandardInputBeyondTheBound",
     {"-@", "-", "{dir}/imp.red"},
     Feed::Normal,
     std::string(4 * 1024 * 1024 + 1, ' '),
     Match::Exact,
     "[Reading from standard input until EOF or \"$\"]\n{banner}"
     "\nParameter file is larger than 4 MiB (4194304 bytes)\n"
     "The error is located in \"standard input\"\n",
     Match::Exact,
     "",
     2},
    {"FifoWithoutWriterAsOptionsFile",
     {"-b", "-@", "{dir}/fifo", "{dir}/imp.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "",
     Match::Exact,
     "Imp by H scores 0\n",
     0},

    // Warrior files that cannot be had.
    {"MissingWarriorFile",
     {"-b", "{dir}/missing.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error:\n        Unable to open file '{dir}/missing.red'\n",
     Match::Exact,
     "",
     3},
    {"UnreadableWarriorFile",
     {"-b", "{dir}/unreadable.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error:\n        Unable to open file '{dir}/unreadable.red'\n",
     Match::Exact,
     "",
     3,
     "",
     true},
    {"DirectoryAsWarrior",
     {"-b", "{dir}/a_directory"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error:\n        Unable to read file '{dir}/a_directory'\n",
     Match::Exact,
     "",
     3},

    // Standard input closed.
    {"ClosedStandardInputAsWarrior",
     {"-b", "-"},
     Feed::ClosedStdin,
     "",
     Match::Exact,
     "Error:\n        Unable to read file ''\n",
     Match::Exact,
     "",
     3},
    {"ClosedStandardInputAsOptions",
     {"-@", "-"},
     Feed::ClosedStdin,
     "",
     Match::Exact,
     "[Reading from standard input until EOF or \"$\"]\n{banner}\nCannot open parameter file\n",
     Match::Exact,
     "",
     2},
    {"ClosedStandardInputForTheDebugger",
     {"-b", "-e", "{dir}/imp.red"},
     Feed::ClosedStdin,
     "",
     Match::Exact,
     "",
     Match::Contains,
     "(cdb) EOF reading command input\nExiting cdb to finish simulation\nImp by H scores 0\n",
     0},

    // Arguments of 100 KB.
    {"HugeFileName",
     {"-b", "{long_name}"},
     Feed::Normal,
     "",
     Match::Exact,
     "Error:\n        Unable to open file '{long_name}'\n",
     Match::Exact,
     "",
     3},
    {"HugeNumber",
     {"-r", "{long_digits}", "{dir}/imp.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "{banner}\nOption \"-r\" value must be in the range 0 - 2147483647\n",
     Match::Exact,
     "",
     2},
    {"HugeUnknownOption",
     {"{long_option}", "{dir}/imp.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "{banner}\nUnknown option \"{long_option}\"\n",
     Match::Exact,
     "",
     2},
    {"HugeDeeplyNestedFormula",
     {"-b", "-=", "{long_deep_formula}", "{dir}/imp.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "{banner}\nBad score formula\n",
     Match::Exact,
     "",
     2},
    {"HugeFlatFormula",
     {"-b", "-=", "{long_flat_formula}", "{dir}/imp.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "",
     Match::Exact,
     "Imp by H scores 51200\n",
     0},

    // The debugger's log file cannot be opened: it says so and goes on.
    {"DebuggerLogInMissingDirectory",
     {"-b", "-e", "{dir}/imp.red"},
     Feed::Normal,
     "write {dir}/no/such/dir/log.txt\nc\n",
     Match::Exact,
     "",
     Match::Contains,
     "(cdb) Cannot open logfile\n(cdb) Exiting cdb to finish simulation\nImp by H scores 0\n",
     0},
    {"DebuggerLogIsADirectory",
     {"-b", "-e", "{dir}/imp.red"},
     Feed::Normal,
     "write {dir}/a_directory\nc\n",
     Match::Exact,
     "",
     Match::Contains,
     "(cdb) Cannot open logfile\n(cdb) Exiting cdb to finish simulation\n",
     0},

    // Arithmetic at the edges: every address stays inside the core.
    // A skip in a core of one cell lands on that cell again (pc + 2 taken
    // modulo the core size), so the warrior survives alone: worth 1 with "S".
    {"SkipInCoreOfOneCell",
     {"-b", "-s", "1", "-l", "1", "-d", "1", "-=", "S", "{dir}/skip.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "",
     Match::Exact,
     "Skipper by H scores 1\n",
     0},
    {"SkipsInCoreOfTwoCells",
     {"-b", "-s", "2", "-l", "1", "-d", "1", "-r", "2", "{dir}/skip.red", "{dir}/skip.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "",
     Match::Exact,
     "Skipper by H scores 2\nSkipper by H scores 2\nResults: 0 0 2\n",
     0},
    // END 5000 in a warrior loaded at 7900: execution starts at
    // (7900 + 5000) modulo 8000 = 4900, a DAT of the cleared core, so the
    // warrior dies at once and the other wins.
    {"StartOffsetFarBeyondTheCode",
     {"-b", "-F", "7900", "{dir}/stay.red", "{dir}/far.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "Warning:\n        Execution starts from outside of the program\n"
     "\nSource: filename '{dir}/far.red'\nNumber of warnings: 1\n\n",
     Match::Exact,
     "Stayer by H scores 3\nFar by H scores 0\nResults: 1 0 0\n",
     0},
    // After a tie of two warriors in a core of two cells, P-space cell 0
    // holds 2, the core size itself. Loaded into a cell it is taken modulo
    // the core size (0); kept as 2, the post-increment below would make it 3
    // and the next indirect address would leave the core.
    {"PSpaceCellZeroInCoreOfTwoCells",
     {"-b", "-s", "2", "-l", "1", "-d", "1", "-r", "2", "-c", "1000", "{dir}/loader.red",
      "{dir}/bumper.red"},
     Feed::Normal,
     "",
     Match::Exact,
     "",
     Match::Exact,
     "Loader by H scores 2\nBumper by H scores 2\nResults: 0 0 2\n",
     0},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileInput, testing::ValuesIn(HOSTILE_ROWS),
                         [](const testing::TestParamInfo<HostileRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
