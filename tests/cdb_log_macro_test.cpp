// The debugger's log file and macros, in process: what reaches the log for
// each output prefix, switching and closing logs, logs that cannot be
// written, macro files with their name rules, limits and errors, keyboard
// macros, and macros run inside chains and loops.
#include <gtest/gtest.h>

#include "tests/cdb_fixture.h"

namespace {

// The core is all fill cells and the stop is at cell 0, so the line shown on entry is a bare
// address followed by the first prompt.
const std::string ENTRY = "00000   \n(cdb) ";
// It begins with the prompt that finds no more input, so the text expected from the last command
// has to end at its newline.
const std::string END_OF_INPUT =
    "(cdb) EOF reading command input\nExiting cdb to finish simulation\n";

// Three prefixes are compared while a log is open: plain output goes to screen and log, "@" output
// to the log alone, and "&" output to neither.
TEST(CdbLogFile, ReceivesOrdinaryOutputUnlessSilent) {
    TempDir dir;
    std::string log = dir.path() + "/cdb.log";
    StoppedBattle battle;
    StoppedBattle::Entry entry =
        battle.enter("write " + log + "\necho a\n@echo b\n&echo c\nl 1 \nwrite\necho d\n");
    // The three prompts in a row belong to "@echo b", "&echo c" and "l 1 ": the first two print
    // nothing on the screen, so no newline parts them.
    EXPECT_EQ(entry.out, ENTRY +
                             "Opening logfile\n(cdb) a\n(cdb) (cdb) (cdb) 00001   \n(cdb) "
                             "Closing logfile\n(cdb) d\n" +
                             END_OF_INPUT);
    // Typed lines are logged behind their prompt whatever their prefix, so "&echo c" appears here
    // without its "c". The opening "write" line is missing because no log was open when it was
    // read, and "echo d" comes after the close.
    EXPECT_EQ(read_file(log),
              "Opening logfile\n(cdb) echo a\na\n(cdb) @echo b\nb\n(cdb) &echo c\n"
              "(cdb) l 1 \n00001   \n(cdb) write\nClosing logfile\n");
    EXPECT_EQ(entry.err, "");
}

// Opening a second log closes the first. "@write" hides the closing message from the screen but
// not from the log, while "&write" reopens the first log with no message in either place. The last
// "write" shows that the open log is closed before the new name is tried, so a name that fails
// leaves no log open.
TEST(CdbLogFile, SwitchingLogsAndQuietOpenAndClose) {
    TempDir dir;
    std::string first = dir.path() + "/first.log";
    std::string second = dir.path() + "/second.log";
    StoppedBattle battle;
    StoppedBattle::Entry entry =
        battle.enter("write " + first + "\necho x\nwrite " + second + "\necho y\n@write\n&write " +
                     first + "\nwrite /nonexistent-dir/x\n");
    EXPECT_EQ(entry.out, ENTRY +
                             "Opening logfile\n(cdb) x\n(cdb) Closing logfile\nOpening logfile\n"
                             "(cdb) y\n(cdb) (cdb) (cdb) Closing logfile\nCannot open logfile\n" +
                             END_OF_INPUT);
    // Appending: the first log grows when it is opened again ("&": quietly).
    EXPECT_EQ(read_file(first), "Opening logfile\n(cdb) echo x\nx\n(cdb) write " + second +
                                    "\nClosing logfile\n(cdb) write /nonexistent-dir/x\n"
                                    "Closing logfile\n");
    EXPECT_EQ(read_file(second),
              "Opening logfile\n(cdb) echo y\ny\n(cdb) @write\nClosing logfile\n");
}

// With no log open, a bare "write" has nothing to close and prints its usage instead.
TEST(CdbLogFile, UnwritableLogsReportAndTheDebuggerGoesOn) {
    StoppedBattle battle;
    StoppedBattle::Entry entry =
        battle.enter("write\nwrite /nonexistent-dir/cdb.log\necho still here\n");
    EXPECT_EQ(entry.out, ENTRY +
                             "Usage: write logfile\n(cdb) Cannot open logfile\n(cdb) "
                             "still here\n" +
                             END_OF_INPUT);

    // The device /dev/full can be opened, but writing to it fails for lack of space, so "Opening
    // logfile" appears and the trouble shows up later, on standard error.
    StoppedBattle full;
    StoppedBattle::Entry on_full = full.enter("write /dev/full\necho still here\n");
    // The message with its newline is 25 characters, so 50 characters hold exactly two reports;
    // how many more follow is left open.
    EXPECT_EQ(on_full.out, ENTRY + "Opening logfile\n(cdb) still here\n" + END_OF_INPUT);
    // Every line that failed to reach the log reports it.
    EXPECT_EQ(on_full.err.substr(0, 50), "Write error - disk full?\nWrite error - disk full?\n");
    EXPECT_EQ(full.program.cdb.log_file, nullptr);  // closed by "continue"
}

// "quit" leaves through a ProgramExit with value 4, and the log must be closed by then. No
// "Closing logfile" line is written on this path.
TEST(CdbLogFile, QuitAndContinueCloseTheLog) {
    TempDir dir;
    std::string log = dir.path() + "/q.log";
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("write " + log + "\nquit\n");
    EXPECT_EQ(entry.exit_value, 4);
    EXPECT_EQ(battle.program.cdb.log_file, nullptr);
    EXPECT_EQ(read_file(log), "Opening logfile\n(cdb) quit\n");
}

// The directory has to be declared before the two paths, since members are initialised in order
// and both paths are made by writing into it.
struct MacroFiles {
    TempDir dir;
    // The lines try one rule after another: spaces in a name are dropped ("  sp  x " becomes SPX)
    // but kept after the equals sign, a carriage return is stripped, lines without "=" are
    // skipped, a trailing backslash joins the next line, and a lone "." ends the file, so "after"
    // is not defined.
    std::string first = dir.write("first.mac",
                                  "st=step\n"
                                  "two = echo one~echo two\r\n"
                                  "  sp  x = echo spaced\n"
                                  "no equals sign here\n"
                                  "\n"
                                  "cont=echo a\\\n"
                                  "~echo b\n"
                                  ".\n"
                                  "after=echo never\n");
    std::string second = dir.write("second.mac", "two=echo replaced\nthree=macro two~echo 3\n");
};

// A name before the file runs that macro once the file is loaded, and a space separates the two as
// well as a comma does. Loading the second file replaces TWO in its old place in the list and adds
// THREE at the end; THREE then runs the new TWO.
TEST(CdbMacros, LoadRunAndList) {
    MacroFiles files;
    StoppedBattle battle;
    StoppedBattle::Entry entry =
        battle.enter("macro two," + files.first + "\nmacro spx\nmacro cont\nmacro\nmacro after\n" +
                     "macro three " + files.second + "\nm\n");
    EXPECT_EQ(entry.out, ENTRY +
                             "one\ntwo\n(cdb) spaced\n(cdb) a\nb\n(cdb) "
                             "ST=step\nTWO= echo one~echo two\nSPX= echo spaced\n"
                             "CONT=echo a~echo b\n(cdb) Unknown macro \"AFTER\"\n(cdb) "
                             "replaced\n3\n(cdb) "
                             "ST=step\nTWO=echo replaced\nSPX= echo spaced\n"
                             "CONT=echo a~echo b\nTHREE=macro two~echo 3\n" +
                             END_OF_INPUT);
}

// With no name before the comma the loaded table is listed, and the chain goes on to "echo
// loaded". In the loop the macro's own two commands run before "!2" is reached, giving one, two,
// one, two, end.
TEST(CdbMacros, MacrosRunInsideLoopsAndChains) {
    MacroFiles files;
    StoppedBattle battle;
    StoppedBattle::Entry entry =
        battle.enter("m ," + files.first + "~echo loaded\n!!~macro two~!2~echo end\nmacro st\n");
    EXPECT_EQ(entry.out,
              ENTRY +
                  "ST=step\nTWO= echo one~echo two\nSPX= echo spaced\nCONT=echo a~echo b\n"
                  "loaded\n(cdb) one\ntwo\none\ntwo\nend\n(cdb) ");
    // The macro "st" holds "step", which ends the entry, so the output stops at a prompt and not
    // at the end-of-input text.
    EXPECT_EQ(entry.state, DEBUG_STEP);
}

// A file that cannot be opened does not end the command: the name is still looked up, and fails in
// turn. The file name is reported as typed, the macro name in capitals.
TEST(CdbMacros, MissingFilesAndUnknownNames) {
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("macro x,missing\n");
    EXPECT_EQ(entry.out,
              ENTRY + "Cannot open macro file \"missing\"\nUnknown macro \"X\"\n" + END_OF_INPUT);
}

// The name "user" takes definitions from standard input up to a lone "."; the script line after
// that is a command again.
TEST(CdbMacros, KeyboardMacros) {
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("macro ,user\nk1=echo k1\n.\nmacro k1\n");
    EXPECT_EQ(entry.out, ENTRY + "[\".\" by itself ends keyboard input]\nK1=echo k1\n(cdb) k1\n" +
                             END_OF_INPUT);
}

// Definition 201 is one too many: the first 200 stay usable and M201 is unknown. The "&" silences
// the listing but not the error.
TEST(CdbMacros, TableAndLineLimits) {
    TempDir dir;
    std::string many;
    for (int i = 1; i <= 201; ++i)
        many += "m" + std::to_string(i) + "=echo " + std::to_string(i) + "\n";
    std::string many_file = dir.write("many.mac", many);
    StoppedBattle battle;
    StoppedBattle::Entry entry =
        battle.enter("&macro ," + many_file + "\nmacro m200\nmacro m201\n");
    EXPECT_EQ(entry.out, ENTRY +
                             "Maximum number of macros exceeded\n(cdb) 200\n(cdb) "
                             "Unknown macro \"M201\"\n" +
                             END_OF_INPUT);
    EXPECT_EQ(battle.program.cdb.macros.size(), 200u);

    // 255 characters or more: the macro reports itself too long and stops
    // the chain; the line's rest is read as a line of its own.
    std::string long_line = "long=echo " + std::string(245, 'x') + "rest=echo tail\n";
    std::string short_line = "fits=echo " + std::string(244, 'y') + "\n";  // 254 characters
    // "long=echo " is 10 characters, so 245 more make 255, the first length refused. What follows
    // on that line, "rest=echo tail", becomes the macro REST. "fits" has 10 + 244 = 254 and is
    // accepted.
    std::string long_file = dir.write("long.mac", long_line + short_line);
    StoppedBattle again;
    StoppedBattle::Entry run =
        again.enter("macro long," + long_file + "~echo not reached\nmacro rest\nmacro fits\n");
    // "echo not reached" is missing because the refused macro drops the rest of its chain. FITS
    // runs, yet "echo" shows 80 of its 244 characters.
    EXPECT_EQ(run.out, ENTRY + "Macro LONG is too long (>= 255 chars)\n(cdb) tail\n(cdb) " +
                           std::string(80, 'y') + "\n" + END_OF_INPUT);
}

// The list pauses after 22 lines, so M23 to M30 are not shown. The "q" line answers the pause and
// is not taken as a command: the session returns to its prompt and meets the end of input.
TEST(CdbMacros, MacroListPagesLikeTheHelp) {
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "m" + std::to_string(i) + "=echo\n";
    std::string file = dir.write("thirty.mac", text);
    StoppedBattle battle;
    std::string out = battle.enter("macro ," + file + "\nq\n").out;
    std::string expected = ENTRY;
    for (int i = 1; i <= 22; ++i) expected += "M" + std::to_string(i) + "=echo\n";
    expected += " RET for more, q to quit, a for all \n" + END_OF_INPUT;
    EXPECT_EQ(out, expected);
}

}  // namespace
