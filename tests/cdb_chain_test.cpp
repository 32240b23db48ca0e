// The debugger's command chains, run in process on a battle stopped by hand:
// "~" links, loops with counts and nesting, "if" and "reset", empty links,
// the remembered line, "\" continuation, end of input, macro splicing limits.
#include <gtest/gtest.h>

#include "tests/cdb_fixture.h"

namespace {

// What an entry at pc 0 of an empty core shows before the first prompt.
const std::string ENTRY = "00000   \n(cdb) ";
// How a script that runs out ends.
const std::string END_OF_INPUT =
    "(cdb) EOF reading command input\nExiting cdb to finish simulation\n";

struct ChainCase {
    const char* script;
    const char* output;  // after the first prompt, up to the end of input
};

class CdbChainOutput : public ::testing::TestWithParam<ChainCase> {};

TEST_P(CdbChainOutput, PrintsLinksInOrder) {
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter(GetParam().script);
    EXPECT_EQ(entry.out, ENTRY + GetParam().output + END_OF_INPUT) << GetParam().script;
    EXPECT_EQ(entry.state, DEBUG_OFF);
}

INSTANTIATE_TEST_SUITE_P(
    CdbChains, CdbChainOutput,
    ::testing::Values(
        ChainCase{"echo a~echo b~echo z\n", "a\nb\nz\n"}, ChainCase{"!!~echo a~!3\n", "a\na\na\n"},
        ChainCase{"!!~echo a~!1\n", "a\n"}, ChainCase{"!!~echo a~!1+1\n", "a\na\n"},
        ChainCase{"!!~!!~echo a~!2~echo b~!2\n", "a\na\nb\na\na\nb\n"},
        // Without a loop start the repeat runs from the chain's start, and a
        // second loop end from after the first.
        ChainCase{"echo a~!2\n", "a\na\n"}, ChainCase{"!!~echo a~!2~echo b~!2\n", "a\na\nb\nb\n"},
        ChainCase{"!!echo a~echo b~!2\n", "b\nb\n"},
        // A false "if" skips a command, a whole loop, or ends a loop.
        ChainCase{"if 0~echo a~echo b\n", "b\n"}, ChainCase{"if 0~!!~echo a~!3~echo z\n", "z\n"},
        ChainCase{"!!~echo a~if 0~!3~echo z\n", "a\nz\n"},
        ChainCase{"if 1~echo a~echo b\n", "a\nb\n"},
        ChainCase{"!!~echo a~if 1~!2~echo z\n", "a\na\nz\n"},
        // Empty links repeat the command before them, even a skipped one.
        ChainCase{"echo a~~echo b\n", "a\na\nb\n"}, ChainCase{"echo a~\n", "a\na\n"},
        ChainCase{"echo a~if 0~echo b~~echo z\n", "a\nb\nz\n"}, ChainCase{"echo hi!\n", "hi!\n"},
        // "reset" drops the rest of the chain and any loop.
        ChainCase{"echo a~reset~echo b\necho c\n", "a\n(cdb) c\n"},
        ChainCase{"!!~echo a~reset~!3\n", "a\n"},
        // Loop counts may use the debugger's symbols.
        ChainCase{"!!~echo a~!ROUND+1\n", "a\na\n"},
        // "if" as the last link of a line skips the first link of the next.
        ChainCase{"if 0\necho a~echo b\n", "(cdb) b\n"},
        // "if" without an expression tests the range left by the last link.
        ChainCase{"l 0~if~echo a~echo b\n", "00000   \nb\n"}));

TEST(CdbChainMessages, BadRepeatCountDropsTheChain) {
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("!!~echo a~!2x~echo never\n");
    EXPECT_EQ(entry.out, ENTRY + "a\nBad repeat count expression\n" + END_OF_INPUT);
}

TEST(CdbChainMessages, TwelveNestedLoopsRunAndThirteenAreRefused) {
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "!!~";
    twelve += "echo a";
    for (int i = 0; i < 12; ++i) twelve += "~!1";
    StoppedBattle battle;
    EXPECT_EQ(battle.enter(twelve + "\n").out, ENTRY + "a\n" + END_OF_INPUT);

    // Each of the twelve levels keeps its own count: 2 at the innermost and
    // 1 elsewhere runs the body twice.
    std::string counted = twelve.substr(0, twelve.size() - 3) + "~!2";
    StoppedBattle again;
    EXPECT_EQ(again.enter(counted + "\n").out, ENTRY + "a\na\n" + END_OF_INPUT);

    StoppedBattle too_deep;
    EXPECT_EQ(too_deep.enter("!!~" + twelve + "~!1\n").out,
              ENTRY + "Maximum loop nesting exceeded\n" + END_OF_INPUT);
}

TEST(CdbInputLines, EmptyLineRepeatsTheRememberedLine) {
    StoppedBattle battle;
    // A line starting with a blank runs but is not remembered.
    StoppedBattle::Entry entry = battle.enter("echo a~echo b\n\n echo c\n\n");
    EXPECT_EQ(entry.out, ENTRY + "a\nb\n(cdb) a\nb\n(cdb) c\n(cdb) a\nb\n" + END_OF_INPUT);
}

TEST(CdbInputLines, BackslashContinuesOnTheNextLine) {
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("echo a\\\n~echo b\necho c\\\r\n~echo d\r\n");
    EXPECT_EQ(entry.out, ENTRY + "a\nb\n(cdb) c\nd\n" + END_OF_INPUT);
}

TEST(CdbInputLines, OverlongLineIsSplitNotOverrun) {
    // 600 characters: the first 500 form one line, the rest the next.
    std::string line = "echo " + std::string(495, 'x') + "echo y" + std::string(94, ' ');
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter(line + "\n");
    // The echoed argument keeps its first 80 characters.
    EXPECT_EQ(entry.out, ENTRY + std::string(80, 'x') + "\n(cdb) y\n" + END_OF_INPUT);
}

TEST(CdbInputLines, EndOfInputContinuesTheBattle) {
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("");
    EXPECT_EQ(entry.out, ENTRY + "EOF reading command input\nExiting cdb to finish simulation\n");
    EXPECT_EQ(entry.state, DEBUG_OFF);
}

TEST(CdbInputLines, ChainGoesOnAtTheNextEntry) {
    StoppedBattle battle;
    CapturedStreams streams(battle.program, "s~echo after~s~r\n");
    StoppedBattle::Entry first = battle.enter_with(streams);
    EXPECT_EQ(first.state, DEBUG_STEP);
    EXPECT_EQ(first.out, ENTRY);
    // The next entry takes the rest of the chain without a prompt.
    battle.program.battle.pc = 1;
    StoppedBattle::Entry second = battle.enter_with(streams);
    EXPECT_EQ(second.state, DEBUG_STEP);
    EXPECT_EQ(second.out, ENTRY + "00001   \nafter\n");
    StoppedBattle::Entry third = battle.enter_with(streams);
    EXPECT_EQ(third.out.substr(second.out.size()),
              "00001   \nRound 1   of 3          Cycle 80000\n"
              "Currently executing warrior 0: W0                            \n"
              "Processes active 1      Process queue:\n"
              "[1]-> \n"
              "P-space[0]: <7999> 0 0 0 0 0 0 0 0 0 ..\n"
              "Other warrior: W1                            \n"
              "Processes active 1      Process queue:\n"
              "[1000]-> \n"
              "P-space[1]: <7999> 0 0 0 0 0 0 0 0 0 ..\n" +
                  END_OF_INPUT);
}

TEST(CdbCommands, UnknownWordsAndAbbreviations) {
    StoppedBattle battle;
    StoppedBattle::Entry entry =
        battle.enter("cx 5\n@xyz\nhash step\nhash\nhash if\nrem anything ~at all\necho x\n");
    EXPECT_EQ(entry.out, ENTRY +
                             "Unknown command \"cx 5\"\n(cdb) Unknown command \"@xyz\"\n"
                             "(cdb) #define STEP_H 14396\n(cdb) #define _H 0\n"
                             "(cdb) #define IF_H 6723\n(cdb) Unknown command \"at all\"\n"
                             "(cdb) x\n" +
                             END_OF_INPUT);
    for (const char* word : {"c", "co", "con", "cont", "continuation"}) {
        StoppedBattle b;
        StoppedBattle::Entry e = b.enter(std::string(word) + "\n");
        EXPECT_EQ(e.state, DEBUG_OFF) << word;
        EXPECT_EQ(e.out, ENTRY + "Exiting cdb to finish simulation\n") << word;
    }
}

TEST(CdbCommands, OutputPrefixesRouteOrdinaryOutput) {
    StoppedBattle battle;
    // "&" and "@" hide ordinary output but never messages.
    StoppedBattle::Entry entry = battle.enter("&echo hidden\n@echo logged\n&l 1+\n&s\n");
    EXPECT_EQ(entry.out, ENTRY + "(cdb) (cdb) Bad argument \"1+\"\n(cdb) ");
    EXPECT_EQ(entry.state, DEBUG_STEP);
    // The "&" of the last link also hides the next entry's display.
    CapturedStreams streams(battle.program, "");
    StoppedBattle::Entry next = battle.enter_with(streams);
    EXPECT_EQ(next.out, "(cdb) EOF reading command input\nExiting cdb to finish simulation\n");
}

TEST(CdbCommands, QuitEndsTheProgramWithStatusFour) {
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("quit\necho never\n");
    EXPECT_EQ(entry.exit_value, 4);
    EXPECT_EQ(entry.out, ENTRY);
}

TEST(CdbMacros, SelfCallingMacroStopsAtTheChainLimit) {
    TempDir dir;
    std::string file = dir.write("self.mac", "x=echo a~macro x\n");
    StoppedBattle battle;
    StoppedBattle::Entry entry = battle.enter("macro x," + file + "\necho done\n");
    std::string out = entry.out;
    size_t lines = 0;
    for (size_t p = out.find("a\n"); p != std::string::npos; p = out.find("a\n", p + 1)) ++lines;
    EXPECT_GT(lines, 50u);
    EXPECT_NE(out.find("a\nMacro string expansion too long\n(cdb) done\n"), std::string::npos)
        << out;
}

}  // namespace
