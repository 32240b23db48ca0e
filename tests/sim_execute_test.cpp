// Execution of single instructions: a table of cases (the instruction and
// the core around it before, the changed cells and the queued continuation
// after) that pins every opcode family, modifier, addressing mode and the
// order of side effects; plus P-space access and degenerate cores.
#include <gtest/gtest.h>

#include <map>

#include "sim/execute.h"
#include "tests/sim_support.h"

namespace {

using sim_test::cell;

// One row of the table, filled by position. Fields left off the end keep the defaults below, so a
// row that needs a late field must spell out all those before it: the rows with moveable false
// also write false, 8000, 1, 8000 in front of it. A new field belongs at the end with a default,
// or the existing rows shift their values into the wrong fields.
struct ExecutionCase {
    const char* name;
    std::vector<std::pair<int32_t, const char*>> before;  // address, cell; the rest DAT.F $0, $0
    // Address of the one instruction that is executed; a cell that `before` does not list there
    // runs as the fill cell.
    int32_t pc;
    std::vector<std::pair<int32_t, const char*>> after;  // the cells that must change
    std::vector<int32_t> queued;                         // continuation(s) appended
    // True when the step ends its process. Cells may still change first, so `after` can be
    // non-empty while `queued` is empty.
    bool dies = false;
    // Also the modulus for the numbers in the cell texts, so $-1 means 7999 here but 99999 in a
    // core of 100000.
    int32_t core_size = 8000;
    int32_t processes = 1;  // the warrior's process count before
    int32_t max_processes = 8000;
    // Decides what MOV.I does with the trace mark: when true the target takes the mark of the
    // source, when false it keeps its own, marked or not.
    bool moveable = true;
};

// One warrior with `processes` processes whose next address is pc, in a core
// holding the case's cells.
struct ExecutionFixture {
    Program program;
    int32_t size;

    // Builds the least state one call of execute_one needs, without set_up_battle or begin_battle,
    // so a row is not affected by placement or seeds.
    explicit ExecutionFixture(const ExecutionCase& c) : size(c.core_size) {
        program.settings.core_size = size;
        program.settings.max_processes = c.max_processes;
        program.settings.pspace_size = 1;
        program.settings.warrior_count = 1;
        program.run.moveable = c.moveable;
        program.battle.core = std::make_unique<CoreCell[]>(size);
        // The fill must come before the listed cells, which are written over it.
        for (int32_t i = 0; i < size; ++i) program.battle.core[i] = program.run.fill_cell;
        for (const auto& [address, text] : c.before)
            program.battle.core[address] = cell(text, size);
        // A step takes one entry and appends at most two, so 16 places keep the queue from
        // wrapping and the test can compare read and write as plain indexes.
        program.battle.queue_size = 16;
        program.battle.queue_buffer = std::make_unique<int32_t[]>(16);
        program.battle.queue_buffer[0] = c.pc;
        // Read index, write index and process count. The count may exceed the single address
        // stored: the process limit row claims 3 processes with one entry, which is enough because
        // only one step runs.
        program.warriors[0].queue = {0, 1, c.processes};
    }
    CoreCell& at(int32_t address) { return program.battle.core[address]; }
};

// Some rows turn on arithmetic that is easy to miss. The large core multiplies 99999 by 99999,
// which is 9999800001 and does not fit in 32 bits, yet must leave 1 modulo 100000. A pre-decrement
// of 0 gives 7999, so <1 points at 1 + 7999 = cell 0 and the instruction overwrites its own
// B-number. In a division by fields, a zero divisor kills the process but the other field is still
// written: with divisors 0 and 4, the pair 9, 10 becomes 9, 2.
const ExecutionCase kCases[] = {
    // Arithmetic, modulo the core size.
    {"AddAbWrapsModuloCore",
     {{0, "ADD.AB #7999, $1"}, {1, "DAT.F $0, $7999"}},
     0,
     {{1, "DAT.F $0, $7998"}},
     {1}},
    {"AddFAddsBothFields",
     {{0, "ADD.F $1, $2"}, {1, "DAT.F $3, $4"}, {2, "DAT.F $10, $20"}},
     0,
     {{2, "DAT.F $13, $24"}},
     {1}},
    {"AddXCrossesFields",
     {{0, "ADD.X $1, $2"}, {1, "DAT.F $3, $4"}, {2, "DAT.F $10, $20"}},
     0,
     {{2, "DAT.F $14, $23"}},
     {1}},
    {"AddIActsAsF",
     {{0, "ADD.I $1, $2"}, {1, "DAT.F $3, $4"}, {2, "DAT.F $10, $20"}},
     0,
     {{2, "DAT.F $13, $24"}},
     {1}},
    {"SubBaWrapsBelowZero",
     {{0, "SUB.BA $1, $2"}, {1, "DAT.F $0, $5"}, {2, "DAT.F $3, $0"}},
     0,
     {{2, "DAT.F $-2, $0"}},
     {1}},
    {"SubAUsesANumbers",
     {{0, "SUB.A $1, $2"}, {1, "DAT.F $5, $1"}, {2, "DAT.F $7, $9"}},
     0,
     {{2, "DAT.F $2, $9"}},
     {1}},
    {"MulExactProductInLargeCore",
     {{0, "MUL.A $1, $2"}, {1, "DAT.F $-1, $0"}, {2, "DAT.F $-1, $0"}},
     0,
     {{2, "DAT.F $1, $0"}},
     {1},
     false,
     100000},
    {"MulBUsesBNumbers",
     {{0, "MUL.B $1, $2"}, {1, "DAT.F $0, $100"}, {2, "DAT.F $0, $90"}},
     0,
     {{2, "DAT.F $0, $1000"}},
     {1}},
    {"DivAbQuotient", {{0, "DIV.AB #4, $1"}, {1, "DAT.F $0, $10"}}, 0, {{1, "DAT.F $0, $2"}}, {1}},
    {"ModBaRemainder",
     {{0, "MOD.BA $1, $2"}, {1, "DAT.F $0, $4"}, {2, "DAT.F $11, $0"}},
     0,
     {{2, "DAT.F $3, $0"}},
     {1}},
    {"DivAByZeroWritesNothingAndDies",
     {{0, "DIV.A #0, $1"}, {1, "DAT.F $10, $20"}},
     0,
     {},
     {},
     true},
    {"ModBByZeroDies",
     {{0, "MOD.B $1, $2"}, {1, "DAT.F $10, $0"}, {2, "DAT.F $7, $8"}},
     0,
     {},
     {},
     true},
    {"DivFZeroANumberStillDividesB",
     {{0, "DIV.F $1, $2"}, {1, "DAT.F $0, $4"}, {2, "DAT.F $9, $10"}},
     0,
     {{2, "DAT.F $9, $2"}},
     {},
     true},
    {"DivXZeroABStillWritesB",
     {{0, "DIV.X $1, $2"}, {1, "DAT.F $5, $0"}, {2, "DAT.F $12, $30"}},
     0,
     {{2, "DAT.F $12, $6"}},
     {},
     true},
    {"ModIBothDivisorsZeroDies",
     {{0, "MOD.I $1, $2"}, {1, "DAT.F $0, $0"}, {2, "DAT.F $7, $8"}},
     0,
     {},
     {},
     true},
    {"DivXWithoutZeroLives",
     {{0, "DIV.X $1, $2"}, {1, "DAT.F $5, $3"}, {2, "DAT.F $12, $30"}},
     0,
     {{2, "DAT.F $4, $6"}},
     {1}},

    // Moves.
    {"MovAB",
     {{0, "MOV.AB $1, $2"}, {1, "DAT.F $3, $4"}, {2, "DAT.F $7, $8"}},
     0,
     {{2, "DAT.F $7, $3"}},
     {1}},
    {"MovBA",
     {{0, "MOV.BA $1, $2"}, {1, "DAT.F $3, $4"}, {2, "DAT.F $7, $8"}},
     0,
     {{2, "DAT.F $4, $8"}},
     {1}},
    {"MovX",
     {{0, "MOV.X $1, $2"}, {1, "DAT.F $3, $4"}, {2, "DAT.F $7, $8"}},
     0,
     {{2, "DAT.F $4, $3"}},
     {1}},
    {"MovFKeepsTargetInstruction",
     {{0, "MOV.F $1, $2"}, {1, "SPL.B $3, $4"}, {2, "JMP.B $7, $8"}},
     0,
     {{2, "JMP.B $3, $4"}},
     {1}},
    {"MovICopiesWholeCell",
     {{0, "MOV.I $1, $2"}, {1, "SPL.B {3, >4"}},
     0,
     {{2, "SPL.B {3, >4"}},
     {1}},
    {"MovICarriesTraceWhenMoveable",
     {{0, "MOV.I $1, $2"}, {1, "NOP.F $1, $1 T"}},
     0,
     {{2, "NOP.F $1, $1 T"}},
     {1}},
    {"MovIKeepsTargetTraceWhenNotMoveable",
     {{0, "MOV.I $1, $2"}, {1, "NOP.F $1, $1 T"}, {2, "DAT.F $0, $0 T"}},
     0,
     {{2, "NOP.F $1, $1 T"}},
     {1},
     false,
     8000,
     1,
     8000,
     false},
    {"MovIUntracedSourceNotMoveableKeepsNoTrace",
     {{0, "MOV.I $1, $2"}, {1, "NOP.F $1, $1 T"}},
     0,
     {{2, "NOP.F $1, $1"}},
     {1},
     false,
     8000,
     1,
     8000,
     false},
    {"ImpCopiesItselfForward", {{0, "MOV.I $0, $1"}}, 0, {{1, "MOV.I $0, $1"}}, {1}},
    // The A-numbers read are the registers: a pre-decrement by the
    // B-operand of the source cell shows in the core but not in what moves.
    {"MovIUsesRegistersNotSourceNumbers",
     {{0, "MOV.I $1, <1"}, {1, "DAT.F $4, $2"}},
     0,
     {{1, "DAT.F $4, $1"}, {2, "DAT.F $4, $2"}},
     {1}},

    // Addressing modes and the order of their side effects.
    {"ImmediateAPointsAtItself", {{0, "JMP.B #5, $0"}}, 0, {}, {0}},
    {"DirectJump", {{10, "JMP.B $-3, $0"}}, 10, {}, {7}},
    {"BIndirect", {{0, "MOV.AB #9, @1"}, {1, "DAT.F $0, $2"}}, 0, {{3, "DAT.F $0, $9"}}, {1}},
    {"AIndirect", {{0, "MOV.AB #9, *1"}, {1, "DAT.F $2, $5"}}, 0, {{3, "DAT.F $0, $9"}}, {1}},
    {"PreDecrementOfZeroStoresCoreSizeMinusOne",
     {{0, "MOV.AB #9, <1"}, {1, "DAT.F $0, $0"}},
     0,
     {{0, "MOV.AB #9, <9"}, {1, "DAT.F $0, $-1"}},
     {1}},
    {"APreDecrement",
     {{0, "MOV.AB #9, {1"}, {1, "DAT.F $3, $0"}},
     0,
     {{1, "DAT.F $2, $0"}, {3, "DAT.F $0, $9"}},
     {1}},
    {"PostIncrementOfCoreSizeMinusOneStoresZero",
     {{0, "MOV.AB #3, >1"}, {1, "DAT.F $0, $-1"}},
     0,
     {{0, "MOV.AB #3, >3"}, {1, "DAT.F $0, $0"}},
     {1}},
    {"APostIncrementOfZeroReadsNumbersBeforeIncrement",
     {{0, "MOV.I }1, $2"}, {1, "DAT.F $0, $5"}},
     0,
     {{1, "DAT.F $1, $5"}, {2, "DAT.F $0, $5"}},
     {1}},
    {"SelfReferenceThroughOwnBNumber", {{0, "MOV.AB #5, @0"}}, 0, {{0, "MOV.AB #5, @5"}}, {1}},
    {"BOperandSeesAOperandIncrement",
     {{0, "MOV.B >1, @1"}, {1, "DAT.F $0, $2"}, {3, "DAT.F $0, $7"}},
     0,
     {{1, "DAT.F $0, $3"}, {4, "DAT.F $0, $7"}},
     {1}},
    // An immediate B-operand takes its numbers from the fetched copy, not
    // from the cell the A-operand has just decremented.
    {"ImmediateBUsesFetchedNumbers",
     {{0, "ADD.AB <0, #5"}, {4, "DAT.F $10, $0"}},
     0,
     {{0, "ADD.AB <0, #15"}},
     {1}},
    {"IndirectWrapsAroundCore",
     {{7998, "MOV.AB #1, @1"}, {7999, "DAT.F $0, $3"}},
     7998,
     {{2, "DAT.F $0, $1"}},
     {7999}},

    // Jumps.
    {"JmzATakenOnZero", {{0, "JMZ.A $4, $1"}, {1, "DAT.F $0, $9"}}, 0, {}, {4}},
    {"JmzBNotTaken", {{0, "JMZ.B $4, $1"}, {1, "DAT.F $0, $9"}}, 0, {}, {1}},
    {"JmzFNeedsBothZero", {{0, "JMZ.F $4, $1"}, {1, "DAT.F $0, $9"}}, 0, {}, {1}},
    {"JmzIBothZeroTaken", {{0, "JMZ.I $4, $1"}, {1, "DAT.F $0, $0"}}, 0, {}, {4}},
    {"JmnBaTakenOnANumber", {{0, "JMN.BA $4, $1"}, {1, "DAT.F $2, $0"}}, 0, {}, {4}},
    {"JmnXEitherNonZero", {{0, "JMN.X $4, $1"}, {1, "DAT.F $0, $2"}}, 0, {}, {4}},
    {"JmnFBothZeroFallsThrough", {{0, "JMN.F $4, $1"}, {1, "DAT.F $0, $0"}}, 0, {}, {1}},
    {"DjnBImmediateOneDoesNotJump", {{0, "DJN.B $5, #1"}}, 0, {{0, "DJN.B $5, #0"}}, {1}},
    {"DjnADecrementsAndJumps",
     {{0, "DJN.A $5, $1"}, {1, "DAT.F $3, $0"}},
     0,
     {{1, "DAT.F $2, $0"}},
     {5}},
    // The register read (0) decides, although the core value the decrement
    // meets (1, after the post-increment) becomes 0.
    {"DjnTestsRegisterNotCore", {{0, "DJN.B $5, >1"}, {1, "DAT.F $0, $0"}}, 0, {}, {5}},
    {"DjnFDecrementsBothFallsThroughWhenBothOne",
     {{0, "DJN.F $4, $1"}, {1, "DAT.F $1, $1"}},
     0,
     {{1, "DAT.F $0, $0"}},
     {1}},
    {"DjnFJumpsWhenEitherNotOne",
     {{0, "DJN.F $4, $1"}, {1, "DAT.F $1, $0"}},
     0,
     {{1, "DAT.F $0, $-1"}},
     {4}},

    // Comparisons.
    {"CmpISkipsOnEqualCells",
     {{0, "CMP.I $1, $2"}, {1, "ADD.AB #1, $2"}, {2, "ADD.AB #1, $2"}},
     0,
     {},
     {2}},
    {"SeqIIgnoresTrace",
     {{0, "SEQ.I $1, $2"}, {1, "DAT.F $3, $4 T"}, {2, "DAT.F $3, $4"}},
     0,
     {},
     {2}},
    {"SeqIDiffersInModifier",
     {{0, "SEQ.I $1, $2"}, {1, "DAT.F $3, $4"}, {2, "DAT.X $3, $4"}},
     0,
     {},
     {1}},
    {"SneIDifferentModesSkip",
     {{0, "SNE.I $1, $2"}, {1, "DAT.F {3, $4"}, {2, "DAT.F <3, $4"}},
     0,
     {},
     {2}},
    {"SneFEqualFallsThrough",
     {{0, "SNE.F $1, $2"}, {1, "DAT.F $3, $4"}, {2, "NOP.F $3, $4"}},
     0,
     {},
     {1}},
    {"SeqXCrossed", {{0, "SEQ.X $1, $2"}, {1, "DAT.F $3, $4"}, {2, "DAT.F $4, $3"}}, 0, {}, {2}},
    {"SeqAbImmediate", {{0, "SEQ.AB #7, $1"}, {1, "DAT.F $0, $7"}}, 0, {}, {2}},
    {"SltASkipsWhenLess", {{0, "SLT.A #2, $1"}, {1, "DAT.F $3, $0"}}, 0, {}, {2}},
    {"SltAEqualFallsThrough", {{0, "SLT.A #3, $1"}, {1, "DAT.F $3, $0"}}, 0, {}, {1}},
    {"SltIActsAsF", {{0, "SLT.I $1, $2"}, {1, "DAT.F $1, $1"}, {2, "NOP.X $2, $2"}}, 0, {}, {2}},
    {"SltFNeedsBoth", {{0, "SLT.F $1, $2"}, {1, "DAT.F $1, $5"}, {2, "DAT.F $2, $2"}}, 0, {}, {1}},
    {"SkipWrapsAtCoreEnd", {{7999, "SEQ.B $0, $0"}}, 7999, {}, {1}},

    // Processes.
    {"SplQueuesContinuationThenNew", {{0, "SPL.B $5, $0"}}, 0, {}, {1, 5}},
    {"SplAtProcessLimitQueuesOnlyContinuation",
     {{0, "SPL.B $5, $0"}},
     0,
     {},
     {1},
     false,
     8000,
     3,
     3},
    {"DatDies", {{0, "DAT.F $1, $1"}}, 0, {}, {}, true},
    {"DatEvaluatesOperands",
     {{0, "DAT.F <1, $0"}, {1, "DAT.F $0, $5"}},
     0,
     {{1, "DAT.F $0, $4"}},
     {},
     true},
    {"NopContinues", {{0, "NOP.I $3, $3"}}, 0, {}, {1}},
    {"ModifierSevenActsAsNop", {{0, "?7 $1, $2"}, {1, "DAT.F $3, $4"}}, 0, {}, {1}},
    {"CodeAboveStpActsAsNop", {{0, "?200 $1, $2"}}, 0, {}, {1}},
    {"NextWrapsAtCoreEnd", {{7999, "NOP.F $0, $0"}}, 7999, {}, {0}},

    // Degenerate cores: every address stays inside.
    {"SkipInCoreOfOneCell", {{0, "SEQ.B $0, $0"}}, 0, {}, {0}, false, 1},
    {"SkipInCoreOfTwoCells", {{1, "SEQ.B $0, $0"}}, 1, {}, {1}, false, 2},
    {"IncrementInCoreOfOneCell", {{0, "MOV.B >0, }0"}}, 0, {}, {0}, false, 1},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExecutionCase. Without it a failing row would be shown as raw bytes instead of its name.
void PrintTo(const ExecutionCase& c, std::ostream* out) {
    *out << c.name;
}

// Holds no state: the fixture depends on the row, so the test body builds it from GetParam().
class ExecutionTable : public ::testing::TestWithParam<ExecutionCase> {};

// Runs one instruction and checks four things: the death flag, the queue indexes and entries, the
// process count, and the whole core. Because the whole core is compared, a row also fails on a
// side effect it does not list.
TEST_P(ExecutionTable, ChangesCoreAndQueuesContinuation) {
    const ExecutionCase& c = GetParam();
    ExecutionFixture f(c);
    // The copy has to be taken before the step, while the core still holds only the starting
    // cells.
    std::vector<CoreCell> expected(f.program.battle.core.get(),
                                   f.program.battle.core.get() + c.core_size);
    // Replaces the entire cell, so a row must repeat the parts that stay the same: MOV.AB into
    // DAT.F $7, $8 is written as DAT.F $7, $3, with the untouched 7 included.
    for (const auto& [address, text] : c.after) expected[address] = cell(text, c.core_size);

    const bool died = execute_one(f.program, 0);

    EXPECT_EQ(died, c.dies);
    const ProcessQueue& queue = f.program.warriors[0].queue;
    // The entry at index 0 is taken even when the process dies, so read moves on in every row.
    EXPECT_EQ(queue.read, 1);
    // New entries start at index 1, so a split ends with write at 3 and a death leaves it at 1.
    // This is an ASSERT because the loop below is meaningful only if that many entries were
    // appended.
    ASSERT_EQ(queue.write, 1 + static_cast<int32_t>(c.queued.size()));
    for (size_t i = 0; i < c.queued.size(); ++i)
        EXPECT_EQ(f.program.battle.queue_buffer[1 + i], c.queued[i]) << "entry " << i;
    // A surviving process goes back into the queue and leaves the count as it was; a death takes
    // one off and a second queued address adds one. SPL with 1 process gives 2, while SPL at the
    // limit of 3 queues one address and stays at 3.
    const int32_t expected_count = c.processes + (c.dies ? -1 : 0) + (c.queued.size() == 2 ? 1 : 0);
    EXPECT_EQ(queue.count, expected_count);
    // The whole core is walked, and EXPECT lets one run show every wrong cell, with its fields
    // printed as numbers.
    for (int32_t a = 0; a < c.core_size; ++a) {
        const CoreCell& got = f.at(a);
        const CoreCell& want = expected[a];
        EXPECT_EQ(got, want) << "cell " << a << ": got " << int(got.instruction) << " "
                             << int(got.a_mode) << got.a_value << " " << int(got.b_mode)
                             << got.b_value << " trace " << int(got.trace);
    }
}

// The row name becomes the end of the test name, so one row can be run with a filter. GoogleTest
// demands names that are unique and made of letters, digits and underscores, which binds every new
// row.
INSTANTIATE_TEST_SUITE_P(Semantics, ExecutionTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// P-space: cell 0 is the warrior's own last_result; the others belong to the
// array of its pspace_index; the index is the number modulo pspace_size.
struct PSpaceFixture {
    Program program;
    // Both warriors get pspace_index 0 and so share array 0. That array starts as zeros while
    // last_result starts at 7999, so a test can tell which of the two an access reached.
    PSpaceFixture() {
        program.settings.core_size = 8000;
        program.settings.pspace_size = 500;
        program.settings.warrior_count = 2;
        program.battle.core = std::make_unique<CoreCell[]>(8000);
        for (int i = 0; i < 8000; ++i) program.battle.core[i] = program.run.fill_cell;
        program.battle.queue_size = 16;
        // Split into halves of 8 entries, one for each warrior; run() relies on this size.
        program.battle.queue_buffer = std::make_unique<int32_t[]>(16);
        program.pspace.arrays[0].assign(500, 0);
        for (int w = 0; w < 2; ++w) {
            program.warriors[w].pspace_index = 0;
            program.warriors[w].last_result = 7999;
        }
    }
    // Places one instruction at pc, gives the warrior a fresh queue holding just that address, and
    // executes it. Core, P-space and last_result carry over from one call to the next, which lets
    // a later call read what an earlier one stored. The instruction already at pc is overwritten.
    void run(int w, const char* text, int32_t pc = 0) {
        program.battle.core[pc] = cell(text);
        program.battle.queue_buffer[8 * w] = pc;
        // Warrior 1 reads at 8 and appends from 9, clear of the entries of warrior 0.
        program.warriors[w].queue = {8 * w, 8 * w + 1, 1};
        // A failed ASSERT leaves only this helper, and the test that called it goes on. No
        // instruction that kills its process can be run through here.
        ASSERT_FALSE(execute_one(program, w));
    }
    CoreCell& at(int32_t a) { return program.battle.core[a]; }
};

// With .A the index is the A-number 0 and the value lands in the A-number of cell 1, so 7999 can
// only have come from last_result.
TEST(PSpace, LdpFromCellZeroLoadsLastResult) {
    PSpaceFixture f;
    f.run(0, "LDP.A #0, $1");
    EXPECT_EQ(f.at(1).a_value, 7999);
}

// The A-number 42 is the value and the B-number 1000 the index; 1000 % 500 = 0 selects
// last_result. Element 0 of the shared array must stay 0, since cell 0 is not kept there.
TEST(PSpace, StpToMultipleOfSizeWritesOwnLastResultOnly) {
    PSpaceFixture f;
    f.run(0, "STP.AB #42, #1000");
    EXPECT_EQ(f.program.warriors[0].last_result, 42);
    EXPECT_EQ(f.program.warriors[1].last_result, 7999);
    EXPECT_EQ(f.program.pspace.arrays[0][0], 0);
}

// The load runs at address 10, away from the store at 0. Both its operands are immediate and refer
// to the instruction itself, so its own B-number 3 is the index and is then replaced by the loaded
// 77.
TEST(PSpace, SharedArrayVisibleToPartner) {
    PSpaceFixture f;
    f.run(0, "STP.AB #77, #503");  // cell 503 % 500 = 3
    EXPECT_EQ(f.program.pspace.arrays[0][3], 77);
    f.run(1, "LDP.B #0, #3", 10);
    EXPECT_EQ(f.at(10).b_value, 77);
}

// With immediate operands, source and target are both the instruction's own cell, so the two
// numbers written in the text supply index, value and target. The elements hold ten times their
// index, so a wrong index shows in the loaded value. Each run() writes cell 0 anew and removes the
// result of the load before it.
TEST(PSpace, ModifiersSelectIndexAndTarget) {
    PSpaceFixture f;
    f.program.pspace.arrays[0][4] = 40;
    f.program.pspace.arrays[0][6] = 60;
    f.run(0, "LDP.BA #6, #4");  // T.a := cell(AB = 4)
    EXPECT_EQ(f.at(0).a_value, 40);
    f.run(0, "LDP.X #4, #6");  // as B: T.b := cell(AB = 6)
    EXPECT_EQ(f.at(0).b_value, 60);
    f.run(0, "STP.A #9, #7");  // cell(BA = 9) := AA = 9
    EXPECT_EQ(f.program.pspace.arrays[0][9], 9);
    f.run(0, "STP.BA #11, #12");  // cell(BA = 11) := AB = 12
    EXPECT_EQ(f.program.pspace.arrays[0][11], 12);
}

// A last_result as large as a tiny core (two warriors surviving in a core of
// two cells) stays a valid core number when loaded.
TEST(PSpace, LoadedValueStaysInsideTinyCore) {
    Program program;
    program.settings.core_size = 2;
    program.settings.pspace_size = 1;
    program.battle.core = std::make_unique<CoreCell[]>(2);
    // The index is this cell's own B-number, 1, and with a P-space of one cell 1 % 1 = 0 selects
    // last_result. The target is the B-number of cell 1.
    program.battle.core[0] = cell("LDP.B #0, $1", 2);
    program.battle.core[1] = program.run.fill_cell;
    program.battle.queue_size = 4;
    program.battle.queue_buffer = std::make_unique<int32_t[]>(4);
    program.warriors[0].queue = {0, 1, 1};
    program.warriors[0].last_result = 2;
    program.warriors[0].pspace_index = -1;  // no array: only cell 0 exists
    EXPECT_FALSE(execute_one(program, 0));
    // The stored 2 is not a valid number in a core of two cells, so the load must reduce it: 2 % 2
    // = 0.
    EXPECT_EQ(program.battle.core[1].b_value, 0);
}

}  // namespace
