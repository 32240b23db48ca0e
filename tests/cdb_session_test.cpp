// Debugger sessions through the real program: "zelkor -e" on two small
// warriors with a command script on standard input, comparing standard
// output. Covers chains across battle stops, stepping and the registers
// display, quit, end of input, editing and filling through the assembler,
// search, trace with "go", the log file, macro files and the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// The imp copies its own instruction one cell ahead and then runs the copy, so it advances one
// cell per turn and leaves a trail of MOV.I 0, 1 behind it.
const char* IMP =
    ";redcode\n"
    ";name Imp\n"
    ";author A. K. Dewdney\n"
    "        mov.i   0, 1\n"
    "        end\n";

// Loaded at 4000, the bomb is cell 4000, ADD is 4001, MOV 4002 and JMP 4003; the tests below use
// these addresses. Each pass adds 4 to the bomb's B-number and copies the bomb to the cell it then
// points at.
const char* DWARF =
    ";redcode\n"
    ";name Dwarf\n"
    ";author A. K. Dewdney\n"
    "step    equ     4\n"
    "bomb    dat     #0\n"
    "start   add     #step, bomb\n"
    "        mov     bomb, @bomb\n"
    "        jmp     start\n"
    "        end     start\n";

// The imp at 0 moves first; the dwarf is loaded at 4000 and starts at 4001.
struct Session {
    // Declared first because the two warrior files are written into it during initialisation. The
    // program also runs in this directory, so relative names in a script, such as "cdb.log", end
    // up here.
    TempDir dir;
    std::string imp = dir.write("imp.red", IMP);
    std::string dwarf = dir.write("dwarf.red", DWARF);

    // Extra options go ahead of the file names. The order of the two files matters: the imp comes
    // first and so is warrior 0, the first to move, which the expected texts rely on.
    RunResult run(const std::string& script, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-b", "-e", "-F", "4000"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("imp.red");
        args.push_back("dwarf.red");
        return run_binary(ZELKOR_BIN, args, script, dir.path());
    }
};

// Unlike in a core of fill cells, the instruction about to run is shown in full. The string ends
// with the prompt that reads the first script line.
const std::string FIRST_STOP = "00000   MOV.I  $     0, $     1     \n(cdb) ";
// It starts with the prompt printed after the last command, so it fits only after a script that
// ran at least one line.
const std::string END_OF_INPUT =
    "(cdb) EOF reading command input\n"
    "Exiting cdb to finish simulation\n";
// The battle run to its end without the debugger: the imp and the dwarf tie.
const std::string TIED_RESULTS =
    "Imp by A. K. Dewdney scores 1\n"
    "Dwarf by A. K. Dewdney scores 1\n"
    "Results: 0 0 1\n";

// A chain is split at "~"; "!!" marks the start of a loop and "!n" runs its body n times in all.
// The nested loops on the second line print a, a, b twice. A false "if" skips what follows it:
// before "!!" that is the entire loop, before "!3" just the repeat, so "a" is printed once.
// "reset" drops the rest of its chain.
TEST(CdbSession, ChainsOfEchoesLoopsIfResetAndInputLines) {
    Session session;
    RunResult result = session.run(
        "echo a~echo b~echo z\n"
        "!!~!!~echo a~!2~echo b~!2\n"
        "if 0~!!~echo a~!3~echo z\n"
        "!!~echo a~if 0~!3~echo z\n"
        "echo a~reset~echo b\n"
        "echo a~~echo b\n"
        "\n"
        " echo c\n"
        "\n"
        "echo a\\\n"
        "~echo b\n");
    // An empty command between two "~" repeats the one before it, hence a, a, b for "echo a~~echo
    // b". A line starting with a space runs but is not kept for repeating, and a trailing
    // backslash joins the next line to the chain.
    EXPECT_EQ(result.out, FIRST_STOP +
                              "a\nb\nz\n(cdb) "
                              "a\na\nb\na\na\nb\n(cdb) "
                              "z\n(cdb) "
                              "a\nz\n(cdb) "
                              "a\n(cdb) "
                              "a\na\nb\n(cdb) "
                              "a\na\nb\n(cdb) "  // the empty line repeats the one before
                              "c\n(cdb) "
                              "a\na\nb\n(cdb) "  // " echo c" was not remembered
                              "a\nb\n" +
                              END_OF_INPUT + TIED_RESULTS);
    EXPECT_EQ(result.status, 0);
}

// The chain outlives the stops it causes: the second "s" and "r" run at later stops than the first
// "s". A "!" without a count goes on until something skips it, here the "if" once PC is 4003.
TEST(CdbSession, SteppingAcrossStopsAndTheRegisters) {
    Session session;
    RunResult result = session.run(
        "s~s~r\n"
        "l .-1,.+1\n"
        "!!~s~if PC!=4003~!\n"
        "skip 3\n"
        "r\n"
        "quit\n"
        "echo never\n");
    // After two steps, one per warrior, one cycle is gone and 79999 remain. The warrior about to
    // execute shows an empty queue because its process has already been taken out. By the second
    // "r" nine instructions have run: the imp's at 0 to 4 and the dwarf's at 4001, 4002, 4003 and
    // 4001. That is four full cycles, so 79996 remain and the imp's next cell is 5.
    EXPECT_EQ(result.out, FIRST_STOP +
                              // Each "s" ends the entry; the chain goes on at the next stop.
                              "04001   ADD.AB #     4, $    -1     \n"
                              "00001   MOV.I  $     0, $     1     \n"
                              "Round 1   of 1          Cycle 79999\n"
                              "Currently executing warrior 0: Imp                           \n"
                              "Processes active 1      Process queue:\n"
                              "[1]-> \n"
                              "P-space[0]: <7999> 0 0 0 0 0 0 0 0 0 ..\n"
                              "Other warrior: Dwarf                         \n"
                              "Processes active 1      Process queue:\n"
                              "[4002]-> \n"
                              "P-space[1]: <7999> 0 0 0 0 0 0 0 0 0 ..\n"
                              "(cdb) 00000   MOV.I  $     0, $     1     \n"
                              "00001   MOV.I  $     0, $     1     \n"
                              "00002   \n"
                              // Stepping until the dwarf's jump is next.
                              "(cdb) 04002   MOV.I  $    -2, @    -2     \n"
                              "00002   MOV.I  $     0, $     1     \n"
                              "04003   JMP.B  $    -2, $     0     \n"
                              // "skip 3": the jump and three more run silently.
                              "(cdb) 04002   MOV.I  $    -2, @    -2     \n"
                              "(cdb) Round 1   of 1          Cycle 79996\n"
                              "Currently executing warrior 1: Dwarf                         \n"
                              "Processes active 1      Process queue:\n"
                              "[4002]-> \n"
                              "P-space[1]: <7999> 0 0 0 0 0 0 0 0 0 ..\n"
                              "Other warrior: Imp                           \n"
                              "Processes active 1      Process queue:\n"
                              "[5]-> \n"
                              "P-space[0]: <7999> 0 0 0 0 0 0 0 0 0 ..\n"
                              "(cdb) ");
    // "quit" ends the program with status 4 and without results, so neither "echo never" nor a
    // score line appears.
    EXPECT_EQ(result.status, 4);
}

// With an empty script the prompt already printed at the first stop meets the end of input.
// END_OF_INPUT would add a second prompt, so its text is written out here without one. The battle
// then runs on and is scored as usual.
TEST(CdbSession, EndOfInputFinishesTheBattle) {
    Session session;
    RunResult result = session.run("");
    EXPECT_EQ(result.out, FIRST_STOP +
                              "EOF reading command input\n"
                              "Exiting cdb to finish simulation\n" +
                              TIED_RESULTS);
    EXPECT_EQ(result.status, 0);
}

// "x 4003" makes the dwarf execute the jump in place of its ADD at 4001, and the next stop is the
// imp's at cell 1. "progress" prints scores in mid-battle, all still zero, and the chain continues
// after it.
TEST(CdbSession, ExecuteViewsAndProgress) {
    Session session;
    RunResult result = session.run(
        "s\n"
        "x 4003\n"
        "calc w=7,s=9~progress~calc w,s\n"
        "pq\n"
        "wq\n"
        "l 0,1\n"
        "wq off\n"
        "search jmp\n"
        "search jmp\n"
        "continue\n");
    // While the "wq" view is on, the numbers given to "l" select warriors and not core cells, so
    // "l 0,1" prints #0 and #1. "wq off" returns to the core at the last address shown, 4001. The
    // search finds 4003 from there; repeated, it goes round the core and finds the same cell, as
    // the dwarf's jump is the only one loaded.
    EXPECT_EQ(result.out, FIRST_STOP +
                              "04001   ADD.AB #     4, $    -1     \n"
                              "(cdb) 00001   MOV.I  $     0, $     1     \n"
                              // "progress" leaves the registers W and S as they were.
                              "(cdb) 7,9\nImp by A. K. Dewdney scores 0\n"
                              "Dwarf by A. K. Dewdney scores 0\n"
                              "Results: 0 0 0\n7,9\n"
                              "(cdb) 0   ->00001   MOV.I  $     0, $     1     \n"
                              "(cdb) #0 :  00001   MOV.I  $     0, $     1     \n"
                              "(cdb) #0 :  00001   MOV.I  $     0, $     1     \n"
                              "#1 :  04001   ADD.AB #     4, $    -1     \n"
                              // The jump at 4003 sent the dwarf back to 4001.
                              "(cdb) 04001   ADD.AB #     4, $    -1     \n"
                              "(cdb) 04003   JMP.B  $    -2, $     0     \n"
                              "(cdb) 04003   JMP.B  $    -2, $     0     \n"
                              "(cdb) Exiting cdb to finish simulation\n" +
                              TIED_RESULTS);
}

// The editor reads one source line per cell. Labels are resolved relative to the cell being
// written: "here" is 100, so the jump at 101 gets -1.
TEST(CdbSession, EditAndFillAssembleIntoTheCore) {
    Session session;
    RunResult result = session.run(
        // A label typed on one line is known to the next.
        "e 100,101\n"
        "here mov here, 1\n"
        "jmp here\n"
        "l 100,101\n"
        // The last core cell wraps to cell 0.
        "f 7998,0\n"
        "spl 0, 0\n"
        "l 7997,1\n"
        "e 7999\n"
        "dat #1, #2\n"
        "l 7999,0\n"
        "e 5\n"
        "bogus 1, 2\n"
        "l 5\n"
        "quit\n");
    // Standard input is not echoed, so a prompt and the text answering it share a line, as in
    // "00100   00100   MOV.I". The range 7998 to 0 covers three cells, 7998, 7999 and 0, and
    // overwrites the imp's first instruction; the later edit of 7999 leaves cell 0 as it was
    // filled.
    EXPECT_EQ(result.out, FIRST_STOP +
                              "00100   \n00100   00100   MOV.I  $     0, $     1     \n"
                              "00101   \n00101   00101   JMP.B  $    -1, $     0     \n"
                              "(cdb) 00100   MOV.I  $     0, $     1     \n"
                              "00101   JMP.B  $    -1, $     0     \n"
                              "(cdb) Fill with: (cdb) 07997   \n"
                              "07998   SPL.B  $     0, $     0     \n"
                              "07999   SPL.B  $     0, $     0     \n"
                              "00000   SPL.B  $     0, $     0     \n"
                              "00001   \n"
                              "(cdb) 07999   SPL.B  $     0, $     0     \n"
                              "07999   07999   DAT.F  #     1, #     2     \n"
                              "(cdb) 07999   DAT.F  #     1, #     2     \n"
                              "00000   SPL.B  $     0, $     0     \n"
                              // An assembler error ends the edit; the cell is unchanged.
                              "(cdb) 00005   \n00005   (cdb) 00005   \n(cdb) ");
    // The assembler's complaint goes to standard error, which is why the expected standard output
    // shows nothing between the edit prompt and the next "(cdb) ".
    EXPECT_NE(result.err.find("bogus"), std::string::npos) << result.err;
    EXPECT_EQ(result.status, 4);
}

// "t" marks a cell and "g" runs until a marked cell is about to execute. The second "g" stops at
// 4003 again after the dwarf has gone once round its loop. With the mark removed, nothing stops
// the battle before the round ends.
TEST(CdbSession, TraceStopsGoAndUntraceLetsItRun) {
    Session session;
    RunResult result = session.run(
        "t 4003\n"
        "g\n"
        "g\n"
        "u 4003\n"
        "g\n");
    // The "T" in the last column shows the mark. "t" and "u" print nothing, so the prompt after "u
    // 4003" directly follows the one before it.
    EXPECT_EQ(result.out, FIRST_STOP +
                              "(cdb) 04003   JMP.B  $    -2, $     0    T\n"
                              "(cdb) 04003   JMP.B  $    -2, $     0    T\n"
                              "(cdb) (cdb) End of round 1\n"
                              "05001   MOV.I  $     0, $     1     \n" +
                              END_OF_INPUT + TIED_RESULTS);
}

// An unknown command is reported on the screen and in the log even behind "@", which hides only
// the output of commands that are recognised.
TEST(CdbSession, LogFileTakesOrdinaryOutputButNotSilentOutput) {
    Session session;
    RunResult result = session.run(
        "write cdb.log\n"
        "echo shown\n"
        "@echo logged only\n"
        "&echo nowhere\n"
        "@xyz\n"
        "write\n");
    EXPECT_EQ(result.out, FIRST_STOP +
                              "Opening logfile\n"
                              "(cdb) shown\n"
                              "(cdb) (cdb) (cdb) Unknown command \"@xyz\"\n"
                              "(cdb) Closing logfile\n" +
                              END_OF_INPUT + TIED_RESULTS);
    // The name "cdb.log" is relative, so this also checks that the log is created in the directory
    // the program runs in.
    EXPECT_EQ(read_file(session.dir.path() + "/cdb.log"),
              "Opening logfile\n"
              "(cdb) echo shown\n"
              "shown\n"
              "(cdb) @echo logged only\n"
              "logged only\n"
              "(cdb) &echo nowhere\n"
              "(cdb) @xyz\n"
              "Unknown command \"@xyz\"\n"
              "(cdb) write\n"
              "Closing logfile\n");
}

// The first name fails at opening and leaves no log. The second opens and fails at writing, which
// goes to standard error, leaves the log open for the final "write" to close, and does not change
// the exit status.
TEST(CdbSession, UnwritableLogFilesAreReportedAndTheSessionGoesOn) {
    Session session;
    RunResult result = session.run(
        "write no-such-dir/cdb.log\n"
        "write /dev/full\n"
        "echo still going\n"
        "write\n");
    EXPECT_EQ(result.out, FIRST_STOP +
                              "Cannot open logfile\n"
                              "(cdb) Opening logfile\n"
                              "(cdb) still going\n"
                              "(cdb) Closing logfile\n" +
                              END_OF_INPUT + TIED_RESULTS);
    EXPECT_NE(result.err.find("Write error - disk full?\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.status, 0);
}

// No file is named in the script: "zelkor.mac" is found in the working directory when the first
// macro is asked for. Its first line defines nothing and is missing from the list.
TEST(CdbSession, DefaultMacroFileRunsInALoop) {
    Session session;
    session.dir.write("zelkor.mac",
                      "; macros for the tests\n"
                      "st=step\n"
                      "show = echo at~calc pc\n"
                      "walk=!!~macro st~macro show~!3\n");
    // "walk" steps through another macro inside a loop of three, so the place in the loop and in
    // both macros has to survive each stop: 4001, 1 and 4002 are each followed by "at" and the PC.
    // The later loop over "show" takes no step, so it prints 4002 twice.
    RunResult result = session.run("macro walk\nmacro\n!!~macro show~!2\nmacro nope\n");
    EXPECT_EQ(result.out,
              FIRST_STOP +
                  "04001   ADD.AB #     4, $    -1     \nat\n4001\n"
                  "00001   MOV.I  $     0, $     1     \nat\n1\n"
                  "04002   MOV.I  $    -2, @    -2     \nat\n4002\n"
                  "(cdb) ST=step\nSHOW= echo at~calc pc\nWALK=!!~macro st~macro show~!3\n"
                  "(cdb) at\n4002\nat\n4002\n"
                  "(cdb) Unknown macro \"NOPE\"\n" +
                  END_OF_INPUT + TIED_RESULTS);
}

// The command writes to the same standard output as the debugger, so the text of the first stop
// must have been written out before the command runs, or the order would change.
TEST(CdbSession, ShellRunsTheUsersCommand) {
    Session session;
    RunResult result = session.run("shell echo from the shell\necho back\n");
    EXPECT_EQ(result.out,
              FIRST_STOP + "from the shell\n(cdb) back\n" + END_OF_INPUT + TIED_RESULTS);
}

}  // namespace
