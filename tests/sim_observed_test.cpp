// The observed stepping loop (a watched round) against the round loop that
// battles use: seeded random battles and real warriors play every round
// twice, once as usual and once observed, and after each round the whole
// battle state must agree. The observer meanwhile checks what it is told:
// every cell an instruction changed was reported as written, incremented or
// decremented, every address lies in the core, and the steps and deaths add
// up to the instructions the round loop counted. A round the usual loop ended
// early as a certain tie (which the observed loop never does) leaves its
// core, queues and pc behind: then only what outlives the round must agree,
// and from then on the queue buffer's live windows rather than every slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "asm/assembler.h"
#include "sim/battle.h"
#include "sim/engine.h"
#include "tests/sim_support.h"
#include "tests/support.h"

namespace {

enum class Compare { Everything, LiveQueues, Outcome };

std::string describe_state(Program& program, Compare compare = Compare::Everything) {
    sync_core(program);
    const BattleState& b = program.battle;
    const bool outcome = compare == Compare::Outcome;
    std::ostringstream out;
    out << "round " << b.round << " first " << b.first;
    if (!outcome) out << " current " << b.current << " pc " << b.pc;
    out << " alive " << b.alive << " budget " << b.budget << " cycles " << b.cycles_run << " seed "
        << b.seed << "\n";
    for (int w = 0; w < program.settings.warrior_count; ++w) {
        const Warrior& warrior = program.warriors[w];
        out << "warrior " << w;
        if (outcome)
            out << " alive " << (warrior.queue.count > 0);
        else
            out << " queue " << warrior.queue.read << "," << warrior.queue.write << ","
                << warrior.queue.count;
        out << " last " << warrior.last_result << " position " << warrior.position << " results";
        for (int k = 0; k < 2 * program.settings.warrior_count - 1; ++k)
            out << " " << warrior.results[k];
        out << "\n";
    }
    for (int i = 0; i < program.pspace.count && i < MAX_WARRIORS; ++i) {
        out << "pspace " << i;
        for (int32_t v : program.pspace.arrays[i]) out << " " << v;
        out << "\n";
    }
    if (outcome) return out.str();
    for (int32_t a = 0; a < program.settings.core_size; ++a) {
        const CoreCell& c = b.core[a];
        out << a << ":" << int(c.instruction) << "," << int(c.a_mode) << "," << c.a_value << ","
            << int(c.b_mode) << "," << c.b_value << "," << int(c.trace) << " ";
    }
    if (compare == Compare::Everything)
        for (int64_t i = 0; i < b.queue_size; ++i) out << b.queue_buffer[i] << " ";
    else
        for (int w = 0; w < program.settings.warrior_count; ++w) {
            const ProcessQueue& queue = program.warriors[w].queue;
            out << "\nqueue " << w << ":";
            for (int64_t i = queue.read, n = 0; n < queue.count; ++n, i = (i + 1) % b.queue_size)
                out << " " << b.queue_buffer[i];
        }
    return out.str();
}

// Checks each instruction's report against the core before and after it.
class CheckingObserver : public StepObserver {
  public:
    // Cells are compared for the first `checked_steps` instructions of each
    // round (a whole core per instruction).
    CheckingObserver(Program& program, int64_t checked_steps)
        : program_(program), checked_steps_(checked_steps) {}
    // Totals for the whole battle, not reset between rounds; play_both therefore compares
    // differences of steps.
    int64_t steps = 0, deaths = 0, problems = 0;
    std::string first_problem;

    // Resets the step count, so the limit on compared steps applies to each round afresh.
    void round_started(const Program&) override {
        in_step_ = false;
        round_steps_ = 0;
    }
    // Opens a step: the loop must call this before the instruction touches the core, then
    // accessed() for its accesses, then executed(). The copy taken here is what executed()
    // compares against.
    void executing(int warrior, int32_t pc) override {
        EXPECT_FALSE(in_step_);
        in_step_ = true;
        warrior_ = warrior;
        check_address(pc);
        // The count goes up on every step, compared or not; with a limit of 3000, steps 0 to 2999
        // are compared.
        checking_ = round_steps_++ < checked_steps_;
        if (checking_) {
            const CoreCell* core = program_.battle.core.get();
            before_.assign(core, core + program_.settings.core_size);
        }
        changed_.clear();
        ++steps;
    }
    void accessed(int warrior, Access access, int32_t address) override {
        EXPECT_TRUE(in_step_);
        EXPECT_EQ(warrior, warrior_);
        check_address(address);
        // A read cannot explain a changed cell, so only the other kinds are noted. Reporting an
        // address twice in one step does no harm in a set.
        if (access != Access::Read) changed_.insert(address);
    }
    void executed(int warrior, int32_t processes) override {
        EXPECT_EQ(warrior, warrior_);
        EXPECT_GE(processes, 0);
        EXPECT_LE(processes, program_.settings.max_processes);
        // Must come before the early return, or the next executing() would fail in every step that
        // is not compared.
        in_step_ = false;
        if (!checking_) return;
        const CoreCell* core = program_.battle.core.get();
        // The check goes one way: a changed cell must have been reported, but a reported cell may
        // be unchanged, as when an equal value is written over it.
        for (int32_t a = 0; a < program_.settings.core_size; ++a)
            if (!(core[a] == before_[a]) && !changed_.count(a))
                problem("cell " + std::to_string(a) + " changed unreported at step " +
                        std::to_string(steps));
    }
    // Concerns the warrior, not a single process: its queue must already be empty when the call
    // comes.
    void died(int warrior) override {
        EXPECT_EQ(program_.warriors[warrior].queue.count, 0);
        ++deaths;
    }

  private:
    void check_address(int32_t address) {
        if (address < 0 || address >= program_.settings.core_size)
            problem("address " + std::to_string(address) + " outside the core");
    }
    // Counts every problem but keeps the text of the first only; play_both turns the count into a
    // test failure after the round.
    void problem(const std::string& what) {
        if (problems++ == 0) first_problem = what;
    }

    // Must be the Program that the observed loop plays, since the cells are read from its core.
    Program& program_;
    int64_t checked_steps_;
    int64_t round_steps_ = 0;
    bool in_step_ = false, checking_ = false;
    int warrior_ = -1;
    std::vector<CoreCell> before_;
    std::set<int32_t> changed_;
};

// Plays every round in both ways and compares after each.
void play_both(Program& usual, Program& observed, const std::string& what,
               int64_t checked_steps = INT64_MAX) {
    set_up_battle(usual);
    set_up_battle(observed);
    begin_battle(usual);
    begin_battle(observed);
    CheckingObserver checker(observed, checked_steps);
    bool cut_before = false;
    while (usual.battle.round <= usual.settings.rounds) {
        const int64_t cycles_before = observed.battle.cycles_run;
        const int64_t steps_before = checker.steps;
        const int64_t skipped_before = usual.battle.cycles_skipped;
        play_round(usual);
        play_round_observed(observed, checker);
        ASSERT_EQ(checker.problems, 0) << what << ": " << checker.first_problem;
        ASSERT_EQ(checker.steps - steps_before, observed.battle.cycles_run - cycles_before) << what;
        ASSERT_EQ(observed.battle.cycles_skipped, 0) << what << ": the observed loop ended early";
        const bool cut = usual.battle.cycles_skipped != skipped_before;
        const Compare compare = cut          ? Compare::Outcome
                                : cut_before ? Compare::LiveQueues
                                             : Compare::Everything;
        cut_before = cut_before || cut;
        const std::string a = describe_state(usual, compare), b = describe_state(observed, compare);
        if (a != b) {
            size_t at = 0;
            while (at < a.size() && a[at] == b[at]) ++at;
            const size_t from = at > 200 ? at - 200 : 0;
            FAIL() << what << " differs after round " << usual.battle.round - 1
                   << " near\nusual:    " << a.substr(from, 400)
                   << "\nobserved: " << b.substr(from, 400);
        }
    }
    end_battle(usual);
    end_battle(observed);
}

// Random code over every opcode, modifier and mode on small cores.
void random_battle(Program& program, uint32_t seed) {
    // Every choice comes from this one generator, so the same seed gives both programs the same
    // battle. Adding or moving a pick changes the battles of all seeds.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static constexpr uint8_t modes[8] = {0, 1, 2, 3, 4, 130, 131, 132};
    static constexpr int32_t sizes[5] = {7, 16, 80, 101, 400};
    RunSettings& s = program.settings;
    s.core_size = sizes[pick(0, 4)];
    s.warrior_count = pick(1, 3);
    // Leaves room for all warriors at this distance: three in a core of 7 get at most 7 / 3 = 2
    // cells each, 6 together. The code length below stays within it too.
    s.min_distance = pick(1, s.core_size / s.warrior_count);
    s.max_length = s.min_distance;
    s.max_processes = pick(1, 40);
    s.max_cycles = pick(1, 400);
    s.rounds = pick(1, 3);
    s.pspace_size = pick(1, s.core_size);
    s.fixed_series = 1;
    program.run.moveable = pick(0, 1) == 1;
    for (int w = 0; w < s.warrior_count; ++w) {
        Warrior& warrior = program.warriors[w];
        const int length = pick(1, s.min_distance);
        warrior.code.clear();
        for (int i = 0; i < length; ++i) {
            CoreCell cell;
            // One instruction in ten is any byte at all, which brings in codes without a meaning;
            // the others combine a real opcode with modifiers 0 to 6.
            cell.instruction = static_cast<uint8_t>(
                pick(0, 9) == 0 ? pick(0, 255)
                                : make_instruction(pick(0, OP_COUNT - 1), pick(0, 6)));
            cell.a_mode = modes[pick(0, 7)];
            cell.b_mode = modes[pick(0, 7)];
            cell.a_value = (pick(-8, 8) + s.core_size) % s.core_size;
            cell.b_value = (pick(-8, 8) + s.core_size) % s.core_size;
            warrior.code.push_back(cell);
        }
        warrior.length = length;
        warrior.start = pick(0, length - 1);
        warrior.name = "W" + std::to_string(w);
    }
}

TEST(ObservedRound, RandomBattlesPlayAsUnobserved) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Program usual, observed;
        random_battle(usual, seed);
        random_battle(observed, seed);
        play_both(usual, observed, "seed " + std::to_string(seed));
        // Stops at the first seed that fails, which the message names, instead of repeating the
        // failure for the seeds after it.
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

// The example warriors and some of the corpus at hill settings.
TEST(ObservedRound, RealWarriorsPlayAsUnobserved) {
    std::vector<std::string> files = {std::string(ZELKOR_SOURCE_DIR) + "/warriors/dwarf.red",
                                      std::string(ZELKOR_SOURCE_DIR) + "/warriors/paper.red",
                                      std::string(ZELKOR_SOURCE_DIR) + "/warriors/scanner.red"};
    // The corpus is optional: without it the three example warriors still play two battles, with
    // it seven files give six.
    const std::string corpus = corpus_dir();
    if (!corpus.empty())
        for (const char* name : {"fsh94nop/pap/human.red", "fsh94nop/stn/Tyger.red",
                                 "fsh94nop/clr/cereal.red", "fsh94nop/scn/agonyII.red"})
            files.push_back(corpus + "/" + name);
    // Each warrior meets the next in the list, so every file is used without playing all pairs.
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        Program usual, observed;
        for (Program* p : {&usual, &observed}) {
            sim_test::hill_settings(*p, 2);
            p->settings.rounds = 2;
            p->settings.max_cycles = 5000;  // the checker compares the core at every step
            p->settings.fixed_series = 1;
            p->io.err = std::fopen("/dev/null", "w");
            ASSERT_EQ(assemble_file(*p, files[i], 0), 0) << files[i];
            ASSERT_EQ(assemble_file(*p, files[i + 1], 1), 0) << files[i + 1];
        }
        // Cells are compared for the first 3000 instructions of a round only. Later steps are
        // still counted and their addresses checked, and the state after the round is compared in
        // full.
        play_both(usual, observed, files[i] + " - " + files[i + 1], 3000);
        for (Program* p : {&usual, &observed}) std::fclose(p->io.err);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

}  // namespace
