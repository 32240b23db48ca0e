// Battle set-up and the round loop: P-space groups, round preparation (queue
// windows, clearing, loading), the budget and its cut on a death, outcome
// counters and last_result, the first mover's rotation, the debugger's hook
// points, out-of-memory endings, and whole battles of hand-made warriors
// with their result listings.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/battle.h"
#include "sim/results.h"
#include "tests/sim_support.h"
#include "tests/support.h"

namespace {

using sim_test::hill_settings;
using sim_test::set_warrior;

// Plays battles between warriors written as redcode strings and checks the state, counters and
// listings they leave. A Battle applies the base settings; a test then changes settings and adds
// warriors before set-up and play. The Round tests call the phases one by one, from set_up_battle
// through begin_battle, prepare_round and end_round to end_battle, to inspect queues and core
// while they exist. Debugger tests hook record_entry into the program, and it logs through
// active_recorder. The imp below copies itself one cell ahead each turn and lives on, while the
// dier dies on its first.
const std::vector<std::string> kImp = {"MOV.I $0, $1"};
const std::vector<std::string> kDier = {"DAT.F $0, $0"};

// On entry a pspace_index of -2 means the warrior has a pin and -1 that it has none. Set-up
// replaces both with array numbers given out in warrior order: pin 7 opens array 0, the warrior
// without a pin gets 1, the second pin 7 rejoins 0, and pin 8 opens 2. The fourth array stays
// empty.
TEST(SetUp, PinGroupsShareArrays) {
    Program program;
    hill_settings(program, 4);
    auto& w = program.warriors;
    w[0].pspace_index = -2;
    w[0].pin = 7;
    w[1].pspace_index = -1;
    w[2].pspace_index = -2;
    w[2].pin = 7;
    w[3].pspace_index = -2;
    w[3].pin = 8;
    set_up_battle(program);
    EXPECT_EQ(w[0].pspace_index, 0);
    EXPECT_EQ(w[1].pspace_index, 1);
    EXPECT_EQ(w[2].pspace_index, 0);
    EXPECT_EQ(w[3].pspace_index, 2);
    EXPECT_EQ(program.pspace.count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(program.pspace.arrays[i].size(), 500u);
    EXPECT_TRUE(program.pspace.arrays[3].empty());
    // Before the first round last_result holds the core size less one, 8000 - 1, which cannot be
    // mistaken for a small survivor count.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i].last_result, 7999);
}

TEST(SetUp, WarriorsWithoutPinNeverShare) {
    Program program;
    hill_settings(program, 3);
    for (int i = 0; i < 3; ++i) program.warriors[i].pspace_index = -1;
    set_up_battle(program);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(program.warriors[i].pspace_index, i);
    EXPECT_EQ(program.pspace.count, 3);
}

// A two-warrior battle of hand-made code, set up as the driver would.
struct Battle {
    Program program;
    // The base settings go in at construction, so a test's own changes must come after it and
    // before run().
    explicit Battle(int count = 2) { hill_settings(program, count); }
    void run() {
        set_up_battle(program);
        run_battle(program);
    }
};

// The queue buffer has 2 * 8000 + 1 = 16001 entries, cut into one window per warrior. The first
// mover's window starts at 8000 and takes in the spare entry, the other's starts at 0. The windows
// swap in round two because the first mover rotates.
TEST(Round, WindowsFirstMoverAndLoading) {
    Battle b;
    b.program.settings.fixed_position = 4000;
    set_warrior(b.program, 0, "Imp", kImp);
    set_warrior(b.program, 1, "Two", {"NOP.F $0, $0", "JMP.B $-1, $0"}, 1);
    set_up_battle(b.program);
    begin_battle(b.program);
    BattleState& battle = b.program.battle;
    ASSERT_EQ(battle.queue_size, 16001);
    // Junk in each cell, so the fill_cell checks below hold only if prepare_round clears the core
    // before loading.
    for (int i = 0; i < 8000; ++i) battle.core[i] = sim_test::cell("SPL.B $1, $1");

    prepare_round(b.program);
    auto& w = b.program.warriors;
    EXPECT_EQ(battle.current, 0);
    EXPECT_EQ(battle.previous, 1);
    EXPECT_EQ(battle.alive, 2);
    EXPECT_EQ(battle.budget, 160000);
    EXPECT_EQ(w[0].queue.read, 8000);  // the top window, with the spare entry
    EXPECT_EQ(w[0].queue.write, 8001);
    EXPECT_EQ(battle.queue_buffer[8000], 0);
    EXPECT_EQ(w[1].queue.read, 0);
    // Load address 4000 plus start offset 1.
    EXPECT_EQ(battle.queue_buffer[0], 4001);
    EXPECT_EQ(w[1].queue.count, 1);
    EXPECT_EQ(battle.core[0], sim_test::cell("MOV.I $0, $1"));
    EXPECT_EQ(battle.core[4001], sim_test::cell("JMP.B $-1, $0"));
    for (int a : {1, 2, 3999, 4002, 7999}) EXPECT_EQ(battle.core[a], b.program.run.fill_cell);

    // Moves first from warrior 0 to 1; the next prepare_round derives current, previous and the
    // windows from it.
    end_round(b.program, -1);
    EXPECT_EQ(battle.first, 1);
    EXPECT_EQ(battle.round, 2);
    prepare_round(b.program);
    EXPECT_EQ(battle.current, 1);
    EXPECT_EQ(battle.previous, 0);
    EXPECT_EQ(w[1].queue.read, 8000);
    EXPECT_EQ(w[0].queue.read, 0);
    end_battle(b.program);
}

// The start offset 3 * 8000 + 5 = 24005 is reduced modulo the core size, so the queued address is
// 5 for a warrior loaded at 0.
TEST(Round, StartBeyondCodeIsFoldedIntoCore) {
    Battle b(1);
    set_warrior(b.program, 0, "Far", kImp, 8000 * 3 + 5);
    set_up_battle(b.program);
    begin_battle(b.program);
    prepare_round(b.program);
    EXPECT_EQ(b.program.battle.queue_buffer[b.program.warriors[0].queue.read], 5);
    end_battle(b.program);
}

// One win scores (W*W-1)/S = (2*2-1)/1 = 3, so four wins make 12. For a pair, results counts wins,
// ties and losses at 0, 1 and 2, while last_result is the last round's survivor count, or 0 for a
// warrior that died.
TEST(Battle, ImpAgainstDierWinsEveryRound) {
    Battle b;
    b.program.settings.rounds = 4;
    b.program.settings.fixed_series = 1;
    set_warrior(b.program, 0, "Imp", kImp);
    b.program.warriors[0].author = "A. K. Dewdney";
    set_warrior(b.program, 1, "Dier", kDier);
    b.run();
    const auto& w = b.program.warriors;
    EXPECT_EQ(w[0].results[0], 4);
    EXPECT_EQ(w[0].results[1], 0);
    EXPECT_EQ(w[1].results[2], 4);
    EXPECT_EQ(w[0].last_result, 1);
    EXPECT_EQ(w[1].last_result, 0);
    // Rounds with the imp first run two cycles, the others one.
    EXPECT_EQ(b.program.battle.cycles_run, 2 + 1 + 2 + 1);
    EXPECT_FALSE(b.program.battle.core);  // released at battle end

    CapturedStreams streams(b.program);
    print_results(b.program, b.program.io.out);
    print_koth_results(b.program);
    EXPECT_EQ(streams.out(),
              "Imp by A. K. Dewdney scores 12\n"
              "Dier by Anonymous scores 0\n"
              "Results: 4 0 0\n"
              "4 0\n"
              "0 0\n");
}

// Sorting reorders the score lines and with them the first two numbers of the Results line, whose
// third is the ties. The KotH lines keep warrior order even with sort_results set.
TEST(Battle, DierNamedFirstSortedAndUnsorted) {
    Battle b;
    b.program.settings.rounds = 3;
    b.program.settings.fixed_series = 1;
    set_warrior(b.program, 0, "Dier", kDier);
    set_warrior(b.program, 1, "Imp", kImp);
    b.run();
    CapturedStreams streams(b.program);
    print_results(b.program, b.program.io.out);
    b.program.settings.sort_results = 1;
    print_results(b.program, b.program.io.out);
    print_koth_results(b.program);
    EXPECT_EQ(streams.out(),
              "Dier by Anonymous scores 0\n"
              "Imp by Anonymous scores 9\n"
              "Results: 0 3 0\n"
              "Imp by Anonymous scores 9\n"
              "Dier by Anonymous scores 0\n"
              "Results: 3 0 0\n"
              "0 0\n"
              "3 0\n");
}

// Both imps advance at the same pace from 4000 cells apart, so neither dies and each round spends
// its full 2 * 80000 cycles. With two survivors last_result is 2.
TEST(Battle, TwoImpsTieAfterFullBudget) {
    Battle b;
    b.program.settings.rounds = 2;
    b.program.settings.fixed_position = 4000;
    set_warrior(b.program, 0, "A", kImp);
    set_warrior(b.program, 1, "B", kImp);
    b.run();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(b.program.warriors[i].results[1], 2);
        EXPECT_EQ(b.program.warriors[i].last_result, 2);
    }
    EXPECT_EQ(b.program.battle.cycles_run, 2 * 160000);
}

// For a lone warrior survival and death both count in results[0], so last_result tells them apart:
// 1 alive, 0 dead. The budget is max_cycles times one warrior, hence 3 * 1000 cycles over three
// rounds.
TEST(Battle, SingleWarriorSurvivesOrDies) {
    Battle b(1);
    b.program.settings.rounds = 3;
    b.program.settings.max_cycles = 1000;
    set_warrior(b.program, 0, "Imp", kImp);
    b.run();
    EXPECT_EQ(b.program.warriors[0].results[0], 3);
    EXPECT_EQ(b.program.warriors[0].last_result, 1);
    EXPECT_EQ(b.program.battle.cycles_run, 3000);

    Battle d(1);
    d.program.settings.rounds = 3;
    set_warrior(d.program, 0, "Dier", kDier);
    d.run();
    EXPECT_EQ(d.program.warriors[0].results[0], 3);  // a death lands in counter 0 too
    EXPECT_EQ(d.program.warriors[0].last_result, 0);
}

#ifndef SERVER_BUILD
// Records every entry into the debugger and answers with a fixed state.
struct Recorder {
    struct Entry {
        std::string message;
        int32_t pc, current, budget, alive, round;
    };
    std::vector<Entry> entries;
    // Returned at each entry, so it sets the debugger state the battle continues in.
    DebugState answer = DEBUG_GO;
    int32_t move_pc_to = -1;  // at the first before-instruction entry
};
// The hook receives just the program and a message, so it finds its recorder through this global;
// keep one DebuggedBattle alive at a time.
Recorder* active_recorder = nullptr;

// Logs the state first, so an entry shows pc as it was before a requested move. An empty message
// marks the hook before an instruction; deaths and round ends bring text. Resetting move_pc_to to
// -1 makes the move happen once.
DebugState record_entry(Program& program, const char* message) {
    Recorder& r = *active_recorder;
    const BattleState& b = program.battle;
    r.entries.push_back(
        {message, b.pc, b.current, static_cast<int32_t>(b.budget), b.alive, b.round});
    if (r.move_pc_to >= 0 && *message == '\0') {
        program.battle.pc = r.move_pc_to;
        r.move_pc_to = -1;
    }
    return r.answer;
}

// Registers the address of its own member, so an instance must not be copied or moved. The
// destructor clears the pointer before the recorder is gone.
struct DebuggedBattle : Battle {
    Recorder recorder;
    explicit DebuggedBattle(int count) : Battle(count) {
        active_recorder = &recorder;
        program.enter_debugger = record_entry;
    }
    ~DebuggedBattle() { active_recorder = nullptr; }
};

// Three warriors; warrior 0 dies on its third turn, when six cycles have
// run: budget B = 239994 becomes (B - 1) - (B - 1) / 3 = 159996 at the death
// hook, and one less afterwards.
TEST(Battle, BudgetCutOnDeathWithThreeWarriors) {
    DebuggedBattle b(3);
    b.program.settings.fixed_series = 1;
    // Setting the state directly, without settings.debug, skips the stop before the first
    // instruction; deaths, round ends and traced cells still enter the hook.
    b.program.run.debug_state = DEBUG_GO;
    set_warrior(b.program, 0, "Mortal", {"NOP.F $0, $0", "NOP.F $0, $0", "DAT.F $0, $0"});
    set_warrior(b.program, 1, "Imp1", kImp);
    set_warrior(b.program, 2, "Imp2", kImp);
    b.run();
    ASSERT_EQ(b.recorder.entries.size(), 2u);
    const auto& death = b.recorder.entries[0];
    EXPECT_EQ(death.message, "Warrior 0: Mortal terminated\n");
    EXPECT_EQ(death.budget, 159996);
    EXPECT_EQ(death.alive, 2);
    EXPECT_EQ(death.current, 0);
    EXPECT_EQ(b.recorder.entries[1].message, "End of round 1\n");
    EXPECT_EQ(b.recorder.entries[1].budget, 0);
    // Seven cycles up to and including the fatal one, then 159996 - 1 = 159995 for the two imps.
    EXPECT_EQ(b.program.battle.cycles_run, 7 + 159995);
    const auto& w = b.program.warriors;
    // The first death among W warriors lands in counter 2W - 2: 4 here, 2 for a pair, 0 for a lone
    // warrior.
    EXPECT_EQ(w[0].results[3 + 3 - 2], 1);
    EXPECT_EQ(w[1].results[1], 1);
    EXPECT_EQ(w[2].results[1], 1);
    EXPECT_EQ(w[0].last_result, 0);
    EXPECT_EQ(w[1].last_result, 2);
}

// In a pair a death also ends the round, so the hook is entered once with both texts joined, not
// twice as with three warriors.
TEST(Debugger, RoundEndMessageNamesTheLastDeath) {
    DebuggedBattle b(2);
    b.program.settings.rounds = 2;
    b.program.settings.fixed_series = 1;
    b.program.run.debug_state = DEBUG_GO;
    set_warrior(b.program, 0, "Imp", kImp);
    set_warrior(b.program, 1, "Dier", kDier);
    b.run();
    ASSERT_EQ(b.recorder.entries.size(), 2u);
    EXPECT_EQ(b.recorder.entries[0].message, "Warrior 1: Dier terminated - End of round 1\n");
    EXPECT_EQ(b.recorder.entries[1].message, "Warrior 1: Dier terminated - End of round 2\n");
    EXPECT_EQ(b.recorder.entries[1].round, 2);
}

// A budget still at 160000 shows that the hook runs before the first cycle is counted. After the
// DEBUG_OFF answer neither Dier's death nor the round end adds an entry.
TEST(Debugger, EnteredBeforeFirstInstructionWithDebugSetting) {
    DebuggedBattle b(2);
    b.program.settings.debug = 1;
    b.program.settings.fixed_series = 1;
    b.recorder.answer = DEBUG_OFF;
    set_warrior(b.program, 0, "Imp", kImp);
    set_warrior(b.program, 1, "Dier", kDier);
    b.run();
    ASSERT_EQ(b.recorder.entries.size(), 1u);
    EXPECT_EQ(b.recorder.entries[0].message, "");
    EXPECT_EQ(b.recorder.entries[0].pc, 0);
    EXPECT_EQ(b.recorder.entries[0].budget, 160000);
    EXPECT_EQ(b.program.run.debug_state, DEBUG_OFF);
}

// The imp moves one cell per cycle, so entry 49 sees pc 49. Fifty cycles give exactly fifty
// entries: the round end adds none while stepping, unlike under DEBUG_GO.
TEST(Debugger, SteppingEntersBeforeEveryInstruction) {
    DebuggedBattle b(1);
    b.program.settings.max_cycles = 50;
    b.program.settings.debug = 1;
    b.recorder.answer = DEBUG_STEP;
    set_warrior(b.program, 0, "Imp", kImp);
    b.run();
    ASSERT_EQ(b.recorder.entries.size(), 50u);
    EXPECT_EQ(b.recorder.entries[49].pc, 49);
}

TEST(Debugger, TracedCellStopsWhileGoing) {
    DebuggedBattle b(1);
    b.program.settings.max_cycles = 10;
    b.program.run.debug_state = DEBUG_GO;
    b.recorder.answer = DEBUG_GO;
    // The trailing T marks the cell as traced. NOP and JMP alternate, so ten cycles reach address
    // 1 five times.
    set_warrior(b.program, 0, "Loop", {"NOP.F $0, $0", "JMP.B $-1, $0 T"});
    b.run();
    // Five passes through the traced JMP, then the end of the round.
    ASSERT_EQ(b.recorder.entries.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.recorder.entries[i].pc, 1);
    EXPECT_EQ(b.recorder.entries[5].message, "End of round 1\n");
}

// A pc changed at the hook takes effect with the instruction found there.
TEST(Debugger, ChangedPcFetchesFromNewAddress) {
    DebuggedBattle b(1);
    b.program.settings.max_cycles = 3;
    b.program.settings.debug = 1;
    b.recorder.answer = DEBUG_OFF;
    // The JMP.B $0 at address 2 jumps to itself, which fills the three cycles once pc has been
    // moved there.
    b.recorder.move_pc_to = 2;
    set_warrior(b.program, 0, "Jumper", {"DAT.F $0, $0", "DAT.F $0, $0", "JMP.B $0, $0"});
    b.run();
    EXPECT_EQ(b.program.warriors[0].results[0], 1);  // survived: the DAT was never run
}
#endif

// One queue window per warrior would take 36 * 2147483647 entries, over 77 billion. Set-up has to
// succeed, as it stands outside the try block; the refusal comes from run_battle as a ProgramExit
// of -2, with no core left allocated.
TEST(OutOfMemory, HugeProcessLimitWithManyWarriors) {
    Battle b(36);
    b.program.settings.max_processes = 2147483647;
    b.program.settings.min_distance = 1;
    // Single-cell warriors at distance 1 let all 36 fit in the core, so memory is what stops the
    // battle.
    b.program.settings.max_length = 1;
    for (int i = 0; i < 36; ++i) set_warrior(b.program, i, "W", kImp);
    CapturedStreams streams(b.program);
    set_up_battle(b.program);
    try {
        run_battle(b.program);
        FAIL() << "battle ran";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.value, -2);
    }
    EXPECT_EQ(streams.err(), "Out of memory\n");
    EXPECT_FALSE(b.program.battle.core);
}

// A core the system refuses, in a child process with a small address space.
TEST(OutOfMemory, CoreThatCannotBeHad) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs the address space this test takes away; "
                    "hostile_input_test covers the same path under an allocation limit";
#endif
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The limit of 512 MiB is set in the child alone, leaving the other tests their memory. A
        // core of 1 << 30 cells exceeds it even at one byte per cell.
        rlimit limit{512L << 20, 512L << 20};
        setrlimit(RLIMIT_AS, &limit);
        Program program;
        program.settings.core_size = 1 << 30;
        hill_settings(program, 2);
        // One cell of P-space per array keeps those allocations tiny, so the core is the large
        // request.
        program.settings.pspace_size = 1;
        set_warrior(program, 0, "A", kImp);
        set_warrior(program, 1, "B", kImp);
        CapturedStreams streams(program);
        // Exit codes: 1 if the battle ran without a ProgramExit, 2 if the value or message was
        // wrong, 0 for the expected ending.
        int status = 1;
        try {
            set_up_battle(program);
            run_battle(program);
        } catch (const ProgramExit& exit) {
            status = exit.value == -2 && streams.err() == "Out of memory\n" ? 0 : 2;
        }
        // Ends the child without running exit handlers or flushing stdio buffers inherited from
        // the test runner.
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status to read, so this comes first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Degenerate settings: tiny cores keep every address inside.
TEST(Battle, TinyCoresRunToTheEnd) {
    for (int32_t size : {1, 2, 3}) {
        // A core of one cell has room for just one warrior.
        Battle b(size >= 2 ? 2 : 1);
        b.program.settings.core_size = size;
        b.program.settings.max_length = 1;
        // Repeated because the constructor applied the base settings before core_size was changed.
        hill_settings(b.program, size >= 2 ? 2 : 1);
        b.program.settings.rounds = 5;
        b.program.settings.max_cycles = 2000;
        set_warrior(b.program, 0, "Skipper", {"SEQ.B $0, $0"});
        // Splits onto its own cell while incrementing a B-field, so processes multiply and
        // operands wrap in a tiny core.
        if (size >= 2) set_warrior(b.program, 1, "Splitter", {"SPL.B $0, >0"});
        b.run();
        // The counter starts at 1 and goes up after each round, so five finished rounds leave 6.
        EXPECT_EQ(b.program.battle.round, 6) << "core " << size;
    }
}

}  // namespace
