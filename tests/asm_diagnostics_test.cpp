// The assembler's reporter: message forms with and without a line, duplicate
// suppression and the summary, the abort after nine distinct messages, the
// "-V" dumps and chart, and the fatal report when memory runs out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/asm_fixture.h"

namespace {

// One Program is reused for all four sources, which also shows that the status and the code of a
// failed run are replaced by the next one.
TEST(AsmDiagnostics, MessagesAndSummary) {
    auto program = make_program();
    std::string path;
    AsmRun run = assemble_text(
        *program, ";assert 1\n  mov 0,   undefined ; comment\nx dat 1\nx dat 2\n", &path);
    EXPECT_EQ(run.err, line_message("Warning", 4, "x dat 2", "Ignored, redefinition of label 'x'") +
                           line_message("Error", 2, "  mov 0,   undefined ",
                                        "Undefined label or symbol: 'undefined'") +
                           line_message("Error", 2, "  mov 0,   undefined ",
                                        "Incomplete operand at instruction 'MOV'") +
                           "\nSource: filename '" + path +
                           "'\nNumber of errors: 2\nNumber of warnings: 1\n\n");
    // The error result shows up twice, as the return value and in run.status, and the warrior is
    // left with neither length nor code.
    EXPECT_EQ(run.value, 3);
    EXPECT_EQ(program->run.status, 3);
    EXPECT_EQ(program->warriors[0].length, 0);
    EXPECT_TRUE(program->warriors[0].code.empty());
    EXPECT_EQ(run.out, "");

    // Warnings only: the code stays, the status is 0.
    run = assemble_text(*program, "dat 0\n", &path);
    // A message that belongs to no line has the severity alone on its first line, with no line
    // number and no quoted source.
    EXPECT_EQ(run.err,
              "Warning:\n        Missing ';assert'. Warrior may not work with the current "
              "setting\n\nSource: filename '" +
                  path + "'\nNumber of warnings: 1\n\n");
    EXPECT_EQ(run.value, 0);
    EXPECT_EQ(program->run.status, 0);
    EXPECT_EQ(program->warriors[0].length, 1);

    // Standard input names the warrior in the header.
    run = assemble_named(*program, "", ";name Sly\n;author Fox\ndat 0\n");
    EXPECT_NE(run.err.find("\nSource: standard input (Sly by Fox)\nNumber of warnings: 1\n"),
              std::string::npos)
        << run.err;

    // No messages, no summary.
    run = assemble_text(*program, ";assert 1\ndat 0\n");
    EXPECT_EQ(run.err, "");
}

TEST(AsmDiagnostics, RepeatsOnOneLineAreCountedNotPrinted) {
    auto program = make_program();
    std::string path;
    const AsmRun run =
        assemble_text(*program, ";assert 1\nfor 3\ndat zz, yy\nrof\nfor 2\nx\nrof\n", &path);
    // Both undefined names share one record; the second FOR declares x twice,
    // and nothing follows to attach the labels to.
    EXPECT_EQ(run.err,
              "Warning:\n        Discarding these labels: 'x x'\n" +
                  line_message("Error", 3, "dat zz, yy", "Undefined label or symbol: 'zz'") +
                  "\nSource: filename '" + path +
                  "'\nNumber of errors: 3\nNumber of warnings: 1\n"
                  "Duplicate errors/warnings found in line 3 (3)\n\n");
}

TEST(AsmDiagnostics, NineDistinctMessagesEndTheRun) {
    auto program = make_program();
    std::string eight = ";assert 1\n";
    // Each name is different, so no two lines fall under duplicate suppression and each one uses
    // up a message.
    for (int i = 1; i <= 8; ++i) eight += "dat zz" + std::to_string(i) + "\n";
    AsmRun run = assemble_text(*program, eight);
    // Eight messages are still below the limit: the run returns normally with the error value
    // instead of ending the program.
    EXPECT_FALSE(run.ended);
    EXPECT_EQ(run.value, 3);

    const std::string nine = eight + "dat zz9\ndat zz10\n";
    run = assemble_text(*program, nine);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_status, 3);
    const std::string tail =
        line_message("Error", 10, "dat zz9", "Undefined label or symbol: 'zz9'") +
        "\nToo many errors or warnings.\nProgram aborted.\n";
    // Without this guard a shorter text would make the size subtraction below wrap around and
    // substr throw.
    ASSERT_GE(run.err.size(), tail.size());
    EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail);
    EXPECT_EQ(run.err.find("zz10"), std::string::npos);
}

TEST(AsmDiagnostics, VerboseDumpsAndChart) {
    auto program = make_program();
    program->settings.verbose = 1;
    const AsmRun run = assemble_text(*program,
                                     ";assert 1\npct equ 7%3\nfoo bar dat pct, 2\nn for 2\ndat n\n"
                                     "rof\n");
    std::string constants;
    // Listed in the order the chart prints them, with the values of the default settings, so a
    // changed default has to be changed here too.
    const std::pair<const char*, const char*> table[] = {
        {"PSPACESIZE", "500"},  {"ROUNDS", "1"},          {"WARRIORS", "2"},
        {"VERSION", "92"},      {"MINDISTANCE", "100"},   {"MAXLENGTH", "100"},
        {"MAXCYCLES", "80000"}, {"MAXPROCESSES", "8000"}, {"CORESIZE", "8000"}};
    for (const auto& [name, value] : table)
        constants +=
            std::string("Group label(s):\n") + name + " \nReference:\n(TEXT):\n" + value + "\n\n";
    EXPECT_EQ(run.err,
              "After pass 0\nInstruction (physical line, instr):\n\n"
              "(    1) ;assert 1\n(    2) pct equ 7%3\n(    3) foo bar dat pct, 2\n"
              "(    4) n for 2\n(    5) dat n\n(    6) rof\n"
              "\n***END*OF*PASS***\n\n"
              "Parameter checking:\n"
              "Current parameter for ';assert': 1\n"
              "Current parameter for FOR: 2\n"
              "\nAfter pass 1\nInstruction (physical line, instr):\n\n"
              "(    3) DAT 7%3,2\n(    5) DAT 01\n(    5) DAT 02\n"
              "\n***END*OF*PASS***\n\n"
              "Label references:\n"
              "Group label(s):\nbar foo \nReference:\n(LABEL):    0\n\n"
              "Group label(s):\npct \nReference:\n(TEXT):\n 7%3\n\n" +
                  constants + "***END*OF*CHART***\n\n");
    EXPECT_EQ(run.value, 0);
}

// Runs `source` in a child process whose address space is limited, so the
// assembler's allocations fail; returns the child's exit value and error text.
std::pair<int, std::string> assemble_with_little_memory(const std::string& source) {
    // The directory belongs to the parent, which reads the error file before the destructor runs.
    TempDir dir;
    const std::string warrior = dir.write("big.red", source);
    const std::string err_path = dir.path() + "/err.txt";
    // A lowered address-space limit would hamper the rest of the test process, so it is set in a
    // child only.
    const pid_t pid = fork();
    if (pid == 0) {
        // The stream and the Program are created before the limit takes effect, so their own
        // allocations do not count against the allowance.
        FILE* err = std::fopen(err_path.c_str(), "w");
        auto program = make_program();
        program->io.err = err;
        program->io.out = err;
        long pages = 0;
        // The first field of statm is the total size of the process in pages.
        std::ifstream("/proc/self/statm") >> pages;
        // The limit covers the whole address space, including what is already mapped, so the
        // allowance of 48 MiB is added to the current size.
        const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (48 << 20);
        struct rlimit address_space = {limit, limit};
        setrlimit(RLIMIT_AS, &address_space);
        int code = 100;
        try {
            assemble_file(*program, warrior, 0);
            code = 101;  // assembled without running out
        } catch (const ProgramExit& exit) {
            // An exit status carries just the low 8 bits, so the value is cut down here; -2, for
            // example, becomes 254.
            code = exit.value & 0xff;
        }
        // _exit does not flush stdio, so the text must be flushed by hand. It also skips
        // destructors, which would otherwise delete the directory the parent still needs.
        std::fflush(err);
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 128 plus the signal number, so signal 11 gives
    // 139.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(err_path)};
}

TEST(AsmDiagnostics, AllocationFailureEndsWithTheFatalMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not mix with the address sanitizer";
#endif
    // 360000 distinct EQU names: more than the limited address space holds.
    const auto [exit_value, err] =
        assemble_with_little_memory("a for 9\nb for 40000\nq&a&b equ 1\nrof\nrof\n");
    // The local exit_value hides the function of the same name, hence the leading colons.
    EXPECT_EQ(exit_value, ::exit_value(-2));
    EXPECT_EQ(err, "MALLOC() fails\nProgram aborted\n");
}

}  // namespace
