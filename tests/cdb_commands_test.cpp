// The debugger's commands, run in process on a battle stopped by hand:
// execution control and its effect on pc, queue and skip count; the
// registers display; the queue, warrior and P-space views; list, search,
// trace, calc, moveable; the log file; macros; the help text.
#include <gtest/gtest.h>

#include "debugger/cdb_internal.h"
#include "tests/cdb_fixture.h"

namespace {

// These tests type scripts of debugger commands into a stopped battle and compare the exact text
// printed, the debug state returned, and the pc, queue, trace marks or P-space left behind. Each
// test builds its own battle, so a script starts from a known pc and core, but commands within one
// script share the current item, the last range and the current view, and their order matters.
// Expected texts usually end with the end-of-input message, because a script that runs out of
// lines finishes the simulation.
const std::string END_OF_INPUT =
    "(cdb) EOF reading command input\nExiting cdb to finish simulation\n";

// The output of a script after the entry display and the first prompt.
std::string after_entry(const StoppedBattle::Entry& entry) {
    // Cuts at the first prompt only, so the prompts of later commands stay in the expected texts.
    // The 6 is the length of "(cdb) ", blank included. Output without a prompt comes back whole.
    size_t prompt = entry.out.find("(cdb) ");
    return prompt == std::string::npos ? entry.out : entry.out.substr(prompt + 6);
}

TEST(CdbExecutionControl, AddressArgumentsMoveThePc) {
    struct Case {
        const char* script;
        DebugState state;
        int32_t pc;
    };
    // Addresses wrap at the core size of 8000: 8003 becomes 3 and -1 becomes 7999. A range moves
    // the pc only when both ends agree, so "step 7,7" goes to 7 while "step 7,8" still steps but
    // leaves the pc at 0.
    for (const Case& c : {Case{"go 5\n", DEBUG_GO, 5}, Case{"step 7,8\n", DEBUG_STEP, 0},
                          Case{"step 7,7\n", DEBUG_STEP, 7}, Case{"s 8003\n", DEBUG_STEP, 3},
                          Case{"s -1\n", DEBUG_STEP, 7999}, Case{"g\n", DEBUG_GO, 0},
                          Case{"c 20\n", DEBUG_OFF, 20}}) {
        StoppedBattle battle;
        StoppedBattle::Entry entry = battle.enter(c.script);
        EXPECT_EQ(entry.state, c.state) << c.script;
        EXPECT_EQ(battle.program.battle.pc, c.pc) << c.script;
    }
}

TEST(CdbExecutionControl, ExecuteResetsTheQueue) {
    StoppedBattle battle;
    battle.add_process(0, 40);
    battle.add_process(0, 41);
    // Two different addresses are refused with the usage line, and the debugger prompts again
    // within the same entry. The second line is therefore still read, and its "x 100" is what
    // returns step.
    StoppedBattle::Entry usage = battle.enter("x 50,51\nx 100\n");
    EXPECT_EQ(after_entry(usage), "Usage: execute [address]\n(cdb) ");
    EXPECT_EQ(usage.state, DEBUG_STEP);
    const ProcessQueue& queue = battle.program.warriors[0].queue;
    // The count includes the process being executed, whose address is in the battle's pc and not
    // in the queue. After "x 100" that one process is left of the three, so nothing waits and read
    // meets write.
    EXPECT_EQ(queue.count, 1);
    EXPECT_EQ(queue.read, queue.write);
    EXPECT_EQ(battle.program.battle.pc, 100);
}

TEST(CdbExecutionControl, SkipAndThreadSetTheSkipCount) {
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("skip 3,4\nskip 3\n");
    // The refused "skip 3,4" prints its usage and prompts again; the accepted "skip 3" leaves the
    // debugger at once, so no further prompt follows.
    EXPECT_EQ(after_entry(entry), "Usage: skip [count]\n(cdb) ");
    EXPECT_EQ(battle.program.cdb.skip_count, 3);
    // The next three entries return step at once, silently.
    CapturedStreams streams(battle.program, "echo fourth\n");
    // Skipped entries must not touch the input either: "echo fourth" is still unread after three
    // of them, and the fourth entry, with the count used up, shows its cell and reads it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(battle.enter_with(streams).state, DEBUG_STEP);
    EXPECT_EQ(streams.out(), "");
    EXPECT_EQ(battle.enter_with(streams).out, "00000   \n(cdb) fourth\n" + END_OF_INPUT);

    StoppedBattle two;
    // Here two warriors run one process each, and "thread" leaves a skip count of 1: one entry
    // passes silently before the next stop.
    EXPECT_EQ(two.enter("thread\n").state, DEBUG_STEP);
    EXPECT_EQ(two.program.cdb.skip_count, 1);
}

// The running process stands in brackets, with those that follow it to the right and the tail of
// the queue to the left, as if the queue were bent into a circle. With 100 running and 1000, 1001
// waiting, 1000 is next and 1001 is last, hence "1001 [100]-> 1000".
TEST(CdbRegisters, QueueLinesShowTheCircleAroundThePc) {
    StoppedBattle battle;
    battle.program.battle.pc = 100;
    battle.add_process(0, 1000);
    battle.add_process(0, 1001);
    // Fourteen additions to the process at 1000 make 15. The line has room for 7 addresses before
    // the arrow and 6 after it, so 2008 to 2014 and 2001 to 2006 are shown, 2007 is left out, and
    // ".." marks both ends.
    for (int k = 1; k < 15; ++k) battle.add_process(1, 2000 + k);
    StoppedBattle::Entry entry = battle.enter("r\n");
    EXPECT_EQ(after_entry(entry),
              "Round 1   of 3          Cycle 80000\n"
              "Currently executing warrior 0: W0                            \n"
              "Processes active 3      Process queue:\n"
              "1001 [100]-> 1000 \n"
              "P-space[0]: <7999> 0 0 0 0 0 0 0 0 0 ..\n"
              "Other warrior: W1                            \n"
              "Processes active 15     Process queue:\n"
              ".. 2008 2009 2010 2011 2012 2013 2014 [1000]-> 2001 2002 2003 2004 2005 2006 ..\n"
              "P-space[1]: <7999> 0 0 0 0 0 0 0 0 0 ..\n" +
                  END_OF_INPUT);
}

// The boundary case of the test above: 14 processes are the running one plus 13 waiting, which
// exactly fill the 7 places on the left and the 6 on the right. No address is dropped, so no ".."
// may appear, for the current warrior or for the other one.
TEST(CdbRegisters, FourteenProcessesShowWithoutEllipsis) {
    StoppedBattle battle;
    battle.program.battle.pc = 100;
    for (int k = 1; k < 14; ++k) battle.add_process(0, k);
    for (int k = 1; k < 14; ++k) battle.add_process(1, 2000 + k);
    std::string out = after_entry(battle.enter("r\n"));
    EXPECT_NE(out.find("Processes active 14     Process queue:\n"
                       "7 8 9 10 11 12 13 [100]-> 1 2 3 4 5 6 \n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("2007 2008 2009 2010 2011 2012 2013 [1000]-> 2001 2002 2003 2004 2005 2006 \n"),
        std::string::npos)
        << out;
}

TEST(CdbRegisters, ThreeWarriorsListTheOthers) {
    StoppedBattle battle(3);
    // Emptying the queues does not lower the number of warriors alive, so the test sets both to
    // agree. With one warrior alive the whole budget of 5 is shown as the cycle. With three
    // warriors the others get one line each in place of the full block.
    battle.program.warriors[1].queue.count = 0;
    battle.program.warriors[2].queue.count = 0;
    battle.program.battle.alive = 1;
    battle.program.battle.budget = 5;
    std::string out = after_entry(battle.enter("r\n"));
    EXPECT_EQ(out,
              "Round 1   of 3          Cycle 5\n"
              "Currently executing warrior 0: W0                            \n"
              "Processes active 1      Process queue:\n"
              "[0]-> \n"
              "P-space[0]: <7999> 0 0 0 0 0 0 0 0 0 ..\n"
              "Warrior 1: W1 at address [1000] has 0 active processes\n"
              "Warrior 2: W2 at address [2000] has 0 active processes\n"
              "1 of 3 warriors are alive\n" +
                  END_OF_INPUT);
}

TEST(CdbViews, ProcessQueueWarriorQueueAndPspace) {
    StoppedBattle battle;
    battle.put(0, OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1);
    battle.put(1000, OP_SPL, MOD_B, MODE_DIRECT, 0, MODE_DIRECT, 0);
    battle.add_process(0, 40);
    // Arrays count warriors from 0 and the command counts from 1, so "ps 2" reads arrays[1], and
    // the 77 shows up as item 3 of its listing.
    battle.program.pspace.arrays[1][3] = 77;
    // In the queue view "$" is the last queued item, here 1, not the last core address. Leaving a
    // view shows the core cell reached from the current item: after "l 0,1" in the warrior view
    // that is address 1000, where warrior 1 stands, and after item 3 of the P-space view it is
    // core cell 3.
    StoppedBattle::Entry entry =
        battle.enter("pq\nl 0,$\npq 2\npq off\nwq\nl 0,1\nwq off\nps 2\nl 0,3\nps off\n");
    EXPECT_EQ(after_entry(entry),
              "0   ->00000   MOV.I  $     0, $     1     \n(cdb) "
              "0   ->00000   MOV.I  $     0, $     1     \n"
              "1   ->00040   \n(cdb) "
              "0   ->00000   MOV.I  $     0, $     1     \n(cdb) "
              "00000   MOV.I  $     0, $     1     \n(cdb) "
              "#0 :  00000   MOV.I  $     0, $     1     \n(cdb) "
              "#0 :  00000   MOV.I  $     0, $     1     \n"
              "#1 :  01000   SPL.B  $     0, $     0     \n(cdb) "
              "01000   SPL.B  $     0, $     0     \n(cdb) "
              "[   0]=7999 \n(cdb) "
              "[   0]=7999 \n[   1]=0    \n[   2]=0    \n[   3]=77   \n(cdb) "
              "00003   \n" +
                  END_OF_INPUT);
}

// Leaving a view that was never entered, before any warrior was chosen for
// the process view, keeps the core view.
TEST(CdbViews, OffBeforeAnyViewStaysInTheCore) {
    StoppedBattle battle;
    battle.put(0, OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1);
    StoppedBattle::Entry entry = battle.enter("pq off\nwq off\nps off\nl 0\n");
    const std::string cell = "00000   MOV.I  $     0, $     1     \n";
    EXPECT_EQ(after_entry(entry),
              cell + "(cdb) " + cell + "(cdb) " + cell + "(cdb) " + cell + END_OF_INPUT);
}

TEST(CdbViews, PspaceFillWrapsAndTraceInProcessView) {
    StoppedBattle battle;
    battle.add_process(0, 40);
    battle.add_process(0, 50);
    // The line "-2" answers the "Fill with: " prompt and is not run as a command. The range 498,2
    // wraps at the P-space size of 500 and covers 498, 499, 0, 1 and 2.
    StoppedBattle::Entry entry = battle.enter("ps\nf 498,2\n-2\npq\nt 0,2\n");
    const Program& p = battle.program;
    // Item 0 of the P-space view is the warrior's last result, kept outside the array, so the fill
    // must reach it there. The value -2 is stored wrapped to the core size, as 7998.
    EXPECT_EQ(p.warriors[0].last_result, 7998);
    for (int i : {1, 2, 498, 499}) EXPECT_EQ(p.pspace.arrays[0][i], 7998) << i;
    EXPECT_EQ(p.pspace.arrays[0][3], 0);
    EXPECT_EQ(p.pspace.arrays[0][497], 0);
    // In the process view a range counts queue items, so "t 0,2" marks the cells the three
    // processes point at, 0, 40 and 50, and leaves core cell 1 alone.
    for (int address : {0, 40, 50}) EXPECT_EQ(p.battle.core[address].trace, 1) << address;
    EXPECT_EQ(p.battle.core[1].trace, 0);
    EXPECT_NE(entry.out.find("Fill with: "), std::string::npos);
}

TEST(CdbCoreView, ListRangesAndTheCurrentItem) {
    StoppedBattle battle;
    // Each line leans on the one before. A bare "l" repeats 10 to 12, ".+1" counts from the last
    // cell shown, 12, and a line holding just an expression lists it, so "+5" goes from 13 to 18.
    // The range 7998,1 wraps past 7999. It ends on 1, which then fills in the missing end of "5,"
    // and the missing start of ",7".
    StoppedBattle::Entry entry =
        battle.enter("l 10,12\nl\nl x=\nl .+1\n+5\n7998,1\ncalc 5,\ncalc ,7\ncalc 2*3\n");
    EXPECT_EQ(after_entry(entry),
              "00010   \n00011   \n00012   \n(cdb) "
              "00010   \n00011   \n00012   \n(cdb) "
              "Bad argument \"x=\"\n(cdb) "
              "00013   \n(cdb) 00018   \n(cdb) "
              "07998   \n07999   \n00000   \n00001   \n(cdb) "
              "5,1\n(cdb) 1,7\n(cdb) 6\n" +
                  END_OF_INPUT);
}

TEST(CdbCoreView, ListingPagesAfterTwentyThreeLines) {
    // Builds the listing of empty cells, which show just their address, for first to last
    // inclusive.
    auto lines = [](int first, int last) {
        std::string text;
        for (int i = first; i <= last; ++i) text += text_printf("%05d   \n", i);
        return text;
    };
    StoppedBattle battle;
    // A pending chain answers the pager ("q": one page only); a typed "a"
    // shows the rest without further prompts.
    std::string out = after_entry(battle.enter("l 0,100~q\nl 0,50\na\nl 0,46\n\n"));
    // The last prompt is already part of the expected text, so substr(6) takes it off the
    // end-of-input message.
    EXPECT_EQ(out, lines(0, 22) + "\n(cdb) " + lines(0, 22) +
                       " RET for more, q to quit, a for all " + lines(23, 50) + "(cdb) " +
                       lines(0, 22) + " RET for more, q to quit, a for all " + lines(23, 46) +
                       "(cdb) " + END_OF_INPUT.substr(6))
        << out;
}

TEST(CdbCoreView, SearchFindsWildcardPatterns) {
    EXPECT_TRUE(pattern_matches("AAB", "XAAB"));
    // After a partial match fails, the pattern starts over but the text does not go back. In
    // "AAAB" the first two letters match, the third is not "B", and what is left is too short to
    // match, although "AAB" does occur from the second letter.
    EXPECT_FALSE(pattern_matches("AAB", "AAAB"));
    EXPECT_TRUE(pattern_matches("S?L", "00012   SPL.B  $     0"));
    EXPECT_TRUE(pattern_matches("DAT*#", "00001   DAT.F  #     0, $     0"));
    EXPECT_FALSE(pattern_matches("DAT*#", "00001   DAT.F  $     0, $     0"));
    // Blanks in the listed text are passed over, so a pattern can be typed without the column
    // padding.
    EXPECT_TRUE(pattern_matches("MOV.I$0,$1", "00003   MOV.I  $     0, $     1     "));
    EXPECT_TRUE(pattern_matches("", "anything"));
    // "?" needs a character to stand for, and none follows the "X".
    EXPECT_FALSE(pattern_matches("X?", "00X"));

    StoppedBattle battle;
    battle.put(0, OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1);
    battle.put(30, OP_SPL, MOD_B, MODE_DIRECT, 2, MODE_DIRECT, 0);
    battle.put(50, OP_DAT, MOD_F, MODE_IMMEDIATE, 1, MODE_DIRECT, 0);
    battle.put(70, OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, 1);
    battle.program.battle.core[90].trace = 1;
    // A search starts after the current item and wraps, so from cell 0 the first "mov" finds 70
    // and the second comes round to 0. "*T" starts after 50, passes the DAT there and stops at the
    // traced cell 90. A search without a match shows the current cell again and does not move.
    std::string out = after_entry(battle.enter(
        "search mov\nsearch mov\nsearch s?l\nsearch dat*#\nsearch *T\nsearch nothing\n"));
    EXPECT_EQ(out,
              "00070   MOV.I  $     0, $     1     \n(cdb) "
              "00000   MOV.I  $     0, $     1     \n(cdb) "
              "00030   SPL.B  $     2, $     0     \n(cdb) "
              "00050   DAT.F  #     1, $     0     \n(cdb) "
              "00090   DAT.F  $     0, $     0    T\n(cdb) "
              "00090   DAT.F  $     0, $     0    T\n" +
                  END_OF_INPUT);
}

TEST(CdbCoreView, TraceUntraceAndMoveable) {
    StoppedBattle battle;
    StoppedBattle::Entry entry =
        battle.enter("t 7998,1\nu 0\nt 1+\nmoveable o\nmoveable offline\n");
    const CoreCell* core = battle.program.battle.core.get();
    for (int address : {7998, 7999, 1}) EXPECT_EQ(core[address].trace, 1) << address;
    EXPECT_EQ(core[0].trace, 0);
    EXPECT_EQ(core[2].trace, 0);
    EXPECT_FALSE(battle.program.run.moveable);
    EXPECT_EQ(after_entry(entry),
              "(cdb) (cdb) Bad argument \"1+\"\n(cdb) "
              "Usage: moveable on|off\n(cdb) (cdb) " +
                  END_OF_INPUT.substr(6));
    // A second entry on the same battle, to switch on again the setting the first one left off.
    battle.enter("mo on\n");
    EXPECT_TRUE(battle.program.run.moveable);
}

TEST(CdbSymbols, DebuggerSymbolsInExpressions) {
    StoppedBattle battle;
    battle.put(5, OP_MOV, MOD_I, MODE_DIRECT, 7, MODE_DIRECT, 9);
    battle.program.battle.pc = 5;
    // The budget is shared by the warriors alive, and "cycle" rounds up: 7 over 2 gives 4.
    battle.program.battle.budget = 7;  // 4 cycles left for each of two
    std::string out = after_entry(
        battle.enter("calc a,b\ncalc pc1,pc2\ncalc cycle,round\ncalc lines,$\ncalc pc,.\n"));
    EXPECT_EQ(out, "7,9\n(cdb) 5,1000\n(cdb) 4,1\n(cdb) 23,7999\n(cdb) 5,5\n" + END_OF_INPUT);
}

TEST(CdbSymbols, OverflowWarnsAndBadExpressionsAreReported) {
    StoppedBattle battle;
    std::string out =
        after_entry(battle.enter("calc 65536*65536\n&calc 65536*65536\nif 1+\ncalc 1/0\ncalc\n"));
    // The value of a failed range stays what the last good one gave.
    EXPECT_EQ(out,
              "Arithmetic overflow detected\n0\n(cdb) (cdb) Bad argument \"1+\"\n(cdb) "
              "Bad argument \"1/0\"\n(cdb) 0\n" +
                  END_OF_INPUT);
}

TEST(CdbHelp, TextPagesAfterTwentyTwoLines) {
    const std::string help =
        "Command groups:\n"
        "Executing:    continue execute  go       quit     skip     step     thread\n"
        "Listing:      list     search\n"
        "Tracing:      trace    untrace  moveable\n"
        "Editing:      edit     fill\n"
        "Information:  help     progress registers\n"
        "Macro:        calc     echo     if       macro    remark   reset\n"
        "Display:      clear\n"
        "Others:       pqueue   wqueue   pspace   shell    write\n"
        "\n"
        "Command description, shortest abbreviation in ():\n"
        "(ca)lc expr1[,expr2]   calculate expression(s) and echo result(s)\n"
        "(cl)ear                clear cdb screen\n"
        "(c)ontinue *           exit cdb and finish simulation\n"
        "(ec)ho string          print string (for commenting macros)\n"
        "(e)dit [range]         edit core addresses\n"
        "(e(x))ecute [address]  reset process queue to [address] and step\n"
        "(f)ill [range]         fill core addresses with instruction\n"
        "(g)o *                 execute until next trace\n"
        "(h)elp                 show this command summary\n"
        "(if) expression        execute next command in chain if expression is not 0\n"
        "(l)ist [range]         list core addresses\n"
        "(m)acro [name][,file]  execute macro [name] (from [file], [user]=keyboard)\n"
        "(m)acro                list macros\n"
        "(mo)veable on|off      enable/disable copying debug info\n"
        "(pq)ueue [1|2|off]     enter/exit process queue debug mode\n"
        "(ps)pace [1|2|off]     enter/exit pspace debug mode\n"
        "(p)rogress             show result of simulation so far\n"
        "(q)uit                 quit program\n"
        "(r)egisters            show simulator state\n"
        "(rem)ark string        macro comment\n"
        "(res)et                terminate macro/command chain processing\n"
        "(se)arch pattern       search for wildcarded pattern in core\n"
        "(sh)ell [command]      execute OS command\n"
        "(sk)ip [count]         execute [count] steps silently\n"
        "(s)tep *               execute next queued instruction\n"
        "(th)read *             step through current thread\n"
        "(t)race [range]        set trace of core addresses\n"
        "(u)ntrace [range]      clear trace of core addresses\n"
        "(w)rite logfile        write all following output to logfile\n"
        "(w)rite                close logfile\n"
        "(wq)ueue [off]         enter/exit warrior queue debug mode\n"
        "* [address]            set PC to [address], then continue|go|..\n"
        "range: { e | e,e | e, | ,e | , }\n"
        "    e: { [0-9]* | . | $ | A | B | PC | PC1 | PC2 | LINES |\n"
        "         +e | -e | e+e | e-e | e*e | e/e | e%e | !e | e==e | e!=e |\n"
        "         e<e | e>e | e<=e | e>=e | e&&e | e||e | [C-Z] | [C-Z]=e | (e) }\n"
        "macro definition: macro-name=command-chain\n"
        "command-chain: link[~link]*        link: command | !! | ![e]\n"
        "!!: loop start, ![e]: loop end, e: iterations\n";
    // Returns the first n lines with their line ends. n must not exceed the number of lines in the
    // text, or find fails and the count starts again from 0.
    auto first_lines = [&](int n) {
        size_t end = 0;
        for (int i = 0; i < n; ++i) end = help.find('\n', end) + 1;
        return help.substr(0, end);
    };
    const std::string more = " RET for more, q to quit, a for all ";

    StoppedBattle battle;
    std::string out = after_entry(battle.enter("help\na\nh\nq\nhe\n\n\n&help\n"));
    EXPECT_EQ(
        out,
        first_lines(22) + more + help.substr(first_lines(22).size()) + "(cdb) " + first_lines(22) +
            more + "\n(cdb) " + first_lines(22) + more +
            help.substr(first_lines(22).size(), first_lines(45).size() - first_lines(22).size()) +
            more + help.substr(first_lines(45).size()) + "(cdb) (cdb) " + END_OF_INPUT.substr(6));
}

}  // namespace
