// The fast execution engine against the plain reference interpreter
// (tests/reference): seeded random warriors (every code byte, every mode,
// small and large cores, process limits, P-space, permutation) and real
// corpus warriors play the same rounds in both, and after every round the
// whole battle state must agree: core, queue buffer, queues, counters,
// last_result, P-space, budget and placement state. A second series runs
// with a scripted debugger that steps, goes, changes the pc, resets queues
// and switches itself off, so that every hook sees the same state too.
//
// A round the fast engine ended early as a certain tie leaves its core,
// queues and pc where the proof found them: after it only what outlives a
// round must agree (counters, last_result, P-space, cycles, placement), and
// from then on the queue buffer's live windows rather than every slot.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <sstream>

#include "asm/assembler.h"
#include "sim/battle.h"
#include "tests/reference/reference_sim.h"
#include "tests/sim_support.h"
#include "tests/support.h"

namespace {

// What a round leaves to the rounds after it and to the caller.
std::string describe_outcome(const Program& program) {
    const BattleState& b = program.battle;
    const RunSettings& s = program.settings;
    std::ostringstream out;
    out << "round " << b.round << " first " << b.first << " alive " << b.alive << " budget "
        << b.budget << " cycles " << b.cycles_run << " seed " << b.seed << " pool " << b.pool_count
        << "\n";
    for (int w = 0; w < s.warrior_count; ++w) {
        const Warrior& warrior = program.warriors[w];
        out << "warrior " << w << " alive " << (warrior.queue.count > 0) << " last "
            << warrior.last_result << " results";
        for (int k = 0; k < 2 * s.warrior_count - 1; ++k) out << " " << warrior.results[k];
        out << "\n";
    }
    for (int i = 0; i < program.pspace.count && i < MAX_WARRIORS; ++i) {
        out << "pspace " << i;
        for (int32_t v : program.pspace.arrays[i]) out << " " << v;
        out << "\n";
    }
    return out.str();
}

// Every field of the battle that either engine may touch; with
// `live_queues`, of the queue buffer only each warrior's live window.
std::string describe_state(Program& program, bool live_queues = false) {
    sync_core(program);
    const BattleState& b = program.battle;
    const RunSettings& s = program.settings;
    std::ostringstream out;
    out << "round " << b.round << " first " << b.first << " current " << b.current << " previous "
        << b.previous << " pc " << b.pc << " alive " << b.alive << " budget " << b.budget
        << " cycles " << b.cycles_run << " seed " << b.seed << " pool " << b.pool_count << "\n";
    for (int w = 0; w < s.warrior_count; ++w) {
        const Warrior& warrior = program.warriors[w];
        out << "warrior " << w << " queue " << warrior.queue.read << "," << warrior.queue.write
            << "," << warrior.queue.count << " next " << warrior.next << " last "
            << warrior.last_result << " position " << warrior.position << " results";
        for (int k = 0; k < 2 * s.warrior_count - 1; ++k) out << " " << warrior.results[k];
        out << "\n";
    }
    for (int i = 0; i < program.pspace.count && i < MAX_WARRIORS; ++i) {
        out << "pspace " << i;
        for (int32_t v : program.pspace.arrays[i]) out << " " << v;
        out << "\n";
    }
    if (b.core) {
        for (int32_t a = 0; a < s.core_size; ++a) {
            const CoreCell& c = b.core[a];
            out << a << ":" << int(c.instruction) << "," << int(c.a_mode) << "," << c.a_value << ","
                << int(c.b_mode) << "," << c.b_value << "," << int(c.trace) << " ";
        }
        out << "\n";
    }
    if (b.queue_buffer && !live_queues)
        for (int64_t i = 0; i < b.queue_size; ++i) out << b.queue_buffer[i] << " ";
    if (b.queue_buffer && live_queues)
        for (int w = 0; w < s.warrior_count; ++w) {
            const ProcessQueue& queue = program.warriors[w].queue;
            out << "\nqueue " << w << ":";
            for (int64_t i = queue.read, n = 0; n < queue.count; ++n, i = (i + 1) % b.queue_size)
                out << " " << b.queue_buffer[i];
        }
    return out.str();
}

// A random battle: settings, warriors and their code, from one seed.
struct RandomBattle {
    std::mt19937 rng;
    explicit RandomBattle(uint32_t seed) : rng(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    template <class T>
    T one_of(std::initializer_list<T> values) {
        return *(values.begin() + pick(0, static_cast<int>(values.size()) - 1));
    }

    CoreCell random_cell(int32_t size) {
        static constexpr uint8_t modes[8] = {0, 1, 2, 3, 4, 130, 131, 132};
        CoreCell cell;
        const int kind = pick(0, 99);
        if (kind < 85)  // a meaningful instruction, SPL and MOV a little more often
            cell.instruction = static_cast<uint8_t>(
                kind < 15   ? make_instruction(OP_SPL, pick(0, 6))
                : kind < 30 ? make_instruction(OP_MOV, pick(0, 6))
                            : make_instruction(pick(0, OP_COUNT - 1), pick(0, 6)));
        else  // codes without meaning
            cell.instruction = static_cast<uint8_t>(pick(0, 255));
        cell.a_mode = pick(0, 49) == 0 ? static_cast<uint8_t>(pick(0, 255)) : modes[pick(0, 7)];
        cell.b_mode = pick(0, 49) == 0 ? static_cast<uint8_t>(pick(0, 255)) : modes[pick(0, 7)];
        // Mostly small offsets, so that warriors meet their own code.
        const int32_t span = size < 16 ? size : 16;
        cell.a_value = pick(0, 3) == 0 ? pick(0, size - 1) : (pick(-span, span) + size) % size;
        cell.b_value = pick(0, 3) == 0 ? pick(0, size - 1) : (pick(-span, span) + size) % size;
        cell.trace = pick(0, 19) == 0 ? 1 : 0;
        return cell;
    }

    void set_up(Program& program) {
        RunSettings& s = program.settings;
        s.core_size = one_of<int32_t>({1, 2, 3, 7, 16, 80, 101, 512, 8000});
        s.warrior_count = s.core_size == 1 ? 1 : pick(1, s.core_size >= 4 ? 4 : s.core_size);
        const int count = s.warrior_count;
        s.min_distance = pick(1, s.core_size / count);
        s.max_length = s.min_distance;
        s.max_processes = one_of<int32_t>({1, 2, 3, 7, 64, 8000});
        s.max_cycles = one_of<int32_t>({1, 5, 50, 500, 3000});
        s.rounds = pick(1, 4);
        s.pspace_size = pick(1, s.core_size);
        s.fixed_series = 1;
        if (count == 2 && pick(0, 3) == 0) s.permutate = 1;
        if (count >= 2 && pick(0, 3) == 0)
            s.fixed_position = pick(s.min_distance, s.core_size - s.min_distance > s.min_distance
                                                        ? s.core_size - s.min_distance
                                                        : s.min_distance);
        if (s.fixed_position) s.fixed_series = 0;
        program.run.moveable = pick(0, 1) == 1;
        for (int w = 0; w < count; ++w) {
            Warrior& warrior = program.warriors[w];
            // Up to the distance, so warriors do not overlap; sometimes longer.
            const int length = pick(1, pick(0, 9) == 0 ? s.min_distance * 2 : s.min_distance);
            warrior.code.clear();
            for (int i = 0; i < length; ++i) warrior.code.push_back(random_cell(s.core_size));
            warrior.length = length;
            warrior.start = pick(0, 9) == 0 ? pick(0, 100000) : pick(0, length - 1);
            warrior.name = "W" + std::to_string(w);
            warrior.pspace_index = pick(0, 1) == 0 ? -1 : -2;
            warrior.pin = pick(0, 2);
        }
    }
};

// Plays every round in both engines and compares after each; returns the
// rounds the fast engine ended early.
int play_both(Program& fast, Program& plain, const std::string& what) {
    set_up_battle(fast);
    set_up_battle(plain);
    begin_battle(fast);
    begin_battle(plain);
    EXPECT_EQ(describe_state(fast), describe_state(plain)) << what << " at battle start";
    int cut = 0;
    while (plain.battle.round <= plain.settings.rounds) {
        const int64_t skipped = fast.battle.cycles_skipped;
        play_round(fast);
        reference::play_round(plain);
        const bool cut_now = fast.battle.cycles_skipped != skipped;
        cut += cut_now;
        const std::string fast_state =
            cut_now ? describe_outcome(fast) : describe_state(fast, cut > 0);
        const std::string plain_state =
            cut_now ? describe_outcome(plain) : describe_state(plain, cut > 0);
        if (fast_state != plain_state) {
            size_t at = 0;
            while (at < fast_state.size() && fast_state[at] == plain_state[at]) ++at;
            const size_t from = at > 200 ? at - 200 : 0;
            ADD_FAILURE() << what << " differs after round " << plain.battle.round - 1
                          << (cut_now ? " (ended early)" : "") << " near\nfast:  "
                          << fast_state.substr(from, 400) << "\nplain: " << plain_state.substr(from, 400);
            break;
        }
    }
    end_battle(fast);
    end_battle(plain);
    return cut;
}

TEST(Differential, RandomBattlesAgreeRoundByRound) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Program fast, plain;
        RandomBattle(seed).set_up(fast);
        RandomBattle(seed).set_up(plain);
        play_both(fast, plain, "seed " + std::to_string(seed));
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

// A scripted debugger: from a seeded generator it answers step, go or off,
// now and then moves the pc or resets the current queue to one process (the
// "execute" command), and records what it saw at each entry.
struct ScriptedDebugger {
    std::mt19937 rng;
    std::vector<std::string> seen;
    int entries_left = 300;
    explicit ScriptedDebugger(uint32_t seed) : rng(seed) {}
};
ScriptedDebugger* fast_debugger = nullptr;
ScriptedDebugger* plain_debugger = nullptr;
Program* fast_program = nullptr;

DebugState scripted_entry(Program& program, const char* message) {
    ScriptedDebugger& d = &program == fast_program ? *fast_debugger : *plain_debugger;
    BattleState& b = program.battle;
    d.seen.push_back(std::string(message) + "|" +
                     std::to_string(std::hash<std::string>{}(describe_state(program))));
    if (--d.entries_left <= 0) return DEBUG_OFF;
    const int r = std::uniform_int_distribution<int>(0, 99)(d.rng);
    if (*message == '\0' && r < 10) {
        b.pc = std::uniform_int_distribution<int32_t>(0, program.settings.core_size - 1)(d.rng);
    } else if (*message == '\0' && r < 15) {
        Warrior& w = program.warriors[b.current];
        w.queue.read = w.queue.write;
        w.queue.count = 1;
        b.pc = std::uniform_int_distribution<int32_t>(0, program.settings.core_size - 1)(d.rng);
    } else if (r < 20) {
        program.run.moveable = !program.run.moveable;
    }
    const int answer = std::uniform_int_distribution<int>(0, 99)(d.rng);
    return answer < 3 ? DEBUG_OFF : answer < 50 ? DEBUG_STEP : DEBUG_GO;
}

TEST(Differential, DebuggerSeesTheSameStateAtEveryHook) {
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        Program fast, plain;
        RandomBattle(seed * 7919).set_up(fast);
        RandomBattle(seed * 7919).set_up(plain);
        ScriptedDebugger fast_script(seed), plain_script(seed);
        fast_debugger = &fast_script;
        plain_debugger = &plain_script;
        fast_program = &fast;
        for (Program* p : {&fast, &plain}) {
            p->enter_debugger = scripted_entry;
            p->settings.debug = seed % 2;
            p->run.debug_state = DEBUG_GO;
        }
        play_both(fast, plain, "debugged seed " + std::to_string(seed));
        fast_debugger = plain_debugger = nullptr;
        fast_program = nullptr;
        ASSERT_EQ(fast_script.seen.size(), plain_script.seen.size()) << "seed " << seed;
        for (size_t i = 0; i < fast_script.seen.size(); ++i)
            ASSERT_EQ(fast_script.seen[i], plain_script.seen[i])
                << "seed " << seed << " entry " << i;
    }
}

// Random warriors with few instructions that can kill, in small cores that
// they soon fill, with long rounds and room for many processes: many rounds
// end early as certain ties, by either proof, among them rounds whose
// warriors write P-space (STP is drawn often) and read it back (LDP).
TEST(Differential, RoundsEndingInCertainTiesAgree) {
    int cut = 0;
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        Program fast, plain;
        for (Program* p : {&fast, &plain}) {
            RandomBattle battle(seed * 104729);
            battle.set_up(*p);
            RunSettings& s = p->settings;
            std::mt19937 rng(seed);
            auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
            s.core_size = std::array<int32_t, 4>{16, 80, 101, 512}[pick(0, 3)];
            s.warrior_count = pick(2, 3);
            s.min_distance = s.core_size / s.warrior_count / 2;
            s.max_length = s.min_distance;
            s.fixed_position = 0;
            s.permutate = 0;
            s.fixed_series = 1;
            s.pspace_size = pick(1, 8);
            s.max_cycles = std::array<int32_t, 3>{5000, 9000, 20000}[pick(0, 2)];
            s.max_processes = std::array<int32_t, 3>{8, 64, 8000}[pick(0, 2)];
            s.rounds = 3;
            // A core of NOP holds only the warriors' killers from the start.
            if (seed % 3 != 0) p->run.fill_cell = sim_test::cell("NOP.F $0, $0", s.core_size);
            static constexpr int kPeaceful[] = {OP_MOV, OP_MOV, OP_MOV, OP_SPL, OP_SPL, OP_JMP,
                                                OP_ADD, OP_SUB, OP_MUL, OP_JMZ, OP_JMN, OP_DJN,
                                                OP_SEQ, OP_SNE, OP_SLT, OP_NOP, OP_LDP, OP_STP};
            for (int w = 0; w < s.warrior_count; ++w) {
                Warrior& warrior = p->warriors[w];
                const int length = pick(1, s.min_distance);
                warrior.code.clear();
                for (int i = 0; i < length; ++i) {
                    CoreCell cell = battle.random_cell(s.core_size);
                    const int kind = pick(0, 99);
                    const int opcode = kind < 2 ? std::array<int, 3>{OP_DAT, OP_DIV, OP_MOD}[pick(0, 2)]
                                                : kPeaceful[pick(0, std::size(kPeaceful) - 1)];
                    cell.instruction = make_instruction(opcode, opcode == OP_MOV && pick(0, 1) ? MOD_I
                                                                                                 : pick(0, 6));
                    warrior.code.push_back(cell);
                }
                warrior.length = length;
                warrior.start = pick(0, length - 1);
                warrior.pspace_index = -1;
            }
        }
        cut += play_both(fast, plain, "peaceful seed " + std::to_string(seed));
        if (HasFailure()) return;
    }
    EXPECT_GT(cut, 20) << "too few rounds ended early to test the proofs";
}

// The proof by process counts at its edge: A splits into 8192 processes in
// 8191 turns (a chain of SPL 1, each level twice the one before, queued in
// order), then all of them reach a DAT and one dies each turn, so from then
// on A holds exactly one process more than its turns left when it has 16382
// turns in all, and exactly as many when it has 16383: it then dies on its
// very last turn and the round must be played out. B (and C) grow and never
// die. With an STP that B executes on every pass, the round must be played
// out too, since P-space changes to its end. (Rounds this long let the loop
// look for a proof while A dies, whatever the length of its chunks.)
TEST(Differential, CertainTiesByProcessCountsAtTheirEdge) {
    std::vector<std::string> a;
    for (int level = 0; level < 13; ++level) a.push_back("SPL.B $1, $0");
    a.push_back("DAT.F $0, $0");
    const std::vector<std::string> grower = {"SPL.B $0, $0", "JMP.B $-1, $0"};
    const std::vector<std::string> writer = {"SPL.B $0, $0", "ADD.AB #1, $3", "STP.B $2, #1",
                                             "JMP.B $-3, $0", "DAT.F $0, $0"};
    struct Case {
        int32_t cycles;
        int warriors;
        bool writes;
        bool a_dies;
        bool ends_early;
    };
    const Case cases[] = {
        {16382, 2, false, false, true}, {16383, 2, false, true, false},
        {16382, 3, false, false, true}, {16383, 3, false, true, false},
        {16382, 2, true, false, false},
    };
    for (const Case& c : cases) {
        const std::string what = "cycles " + std::to_string(c.cycles) + ", " +
                                 std::to_string(c.warriors) + " warriors" +
                                 (c.writes ? ", writing P-space" : "");
        Program fast, plain;
        for (Program* p : {&fast, &plain}) {
            sim_test::hill_settings(*p, c.warriors);
            p->settings.max_cycles = c.cycles;
            p->settings.max_processes = 10000;
            p->settings.rounds = c.warriors;  // every warrior moves first once
            p->settings.fixed_series = 1;
            sim_test::set_warrior(*p, 0, "A", a);
            sim_test::set_warrior(*p, 1, "B", c.writes ? writer : grower);
            if (c.warriors == 3) sim_test::set_warrior(*p, 2, "C", grower);
        }
        const int cut = play_both(fast, plain, what);
        if (HasFailure()) return;
        EXPECT_EQ(cut, c.ends_early ? c.warriors : 0) << what;
        const auto& results = plain.warriors[0].results;
        // Rounds survived by A (with everyone), or lost by A.
        EXPECT_EQ(results[c.a_dies ? 2 * c.warriors - 2 : c.warriors - 1], c.warriors) << what;
        EXPECT_EQ(fast.battle.cycles_run, plain.battle.cycles_run) << what;
    }
}

// The proof by the core: two imps fill a small core, after which no cell can
// kill; in a core filled with NOP instead of DAT, two loops tie early unless
// a cell of DAT, DIV or MOD is left anywhere (never executed), or a cell of
// STP (never executed either) stands for a write of P-space; an STP
// overwritten on the first turn no longer does.
TEST(Differential, CertainTiesByAPeacefulCore) {
    struct Case {
        const char* fill;
        std::vector<std::string> first, second;
        bool ends_early;
    };
    const Case cases[] = {
        {"DAT.F $0, $0", {"MOV.I $0, $1"}, {"MOV.I $0, $1"}, true},
        {"NOP.F $0, $0", {"JMP.B $0, $0"}, {"JMP.B $0, $0"}, true},
        {"NOP.F $0, $0", {"JMP.B $0, $0", "DAT.F $1, $1"}, {"JMP.B $0, $0"}, false},
        {"NOP.F $0, $0", {"JMP.B $0, $0", "DIV.F #1, #1"}, {"JMP.B $0, $0"}, false},
        {"NOP.F $0, $0", {"JMP.B $0, $0"}, {"JMP.B $0, $0", "MOD.AB #1, #1"}, false},
        {"NOP.F $0, $0", {"JMP.B $0, $0", "STP.AB #1, #1"}, {"JMP.B $0, $0"}, false},
        {"NOP.F $0, $0", {"MOV.I $2, $1", "STP.AB #1, #1", "JMP.B $0, $0"}, {"JMP.B $0, $0"},
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string what = "case " + std::to_string(index++);
        Program fast, plain;
        for (Program* p : {&fast, &plain}) {
            p->settings.core_size = 80;
            sim_test::hill_settings(*p, 2);
            p->settings.max_length = p->settings.min_distance = 20;
            p->settings.max_cycles = 30000;
            p->settings.rounds = 2;
            p->settings.fixed_series = 1;
            p->run.fill_cell = sim_test::cell(c.fill, 80);
            sim_test::set_warrior(*p, 0, "first", c.first);
            sim_test::set_warrior(*p, 1, "second", c.second);
        }
        const int cut = play_both(fast, plain, what);
        if (HasFailure()) return;
        EXPECT_EQ(cut, c.ends_early ? 2 : 0) << what;
        EXPECT_EQ(plain.warriors[0].results[1], 2) << what << ": every round a tie";
    }
}

// Real warriors at hill settings, a few rounds each.
TEST(Differential, CorpusBattlesAgreeRoundByRound) {
    const std::string corpus = corpus_dir();
    if (corpus.empty()) GTEST_SKIP() << "warrior corpus not found beside the project";
    const std::vector<std::string> files = {"fsh94nop/pap/human.red",   "fsh94nop/stn/Tyger.red",
                                            "fsh94nop/clr/cereal.red",  "fsh94nop/scn/agonyII.red",
                                            "fsh94nop/pwi/lordimp.red", "fsh94nop/sai/candy2.red"};
    for (size_t i = 0; i + 1 < files.size(); i += 1) {
        Program fast, plain;
        for (Program* p : {&fast, &plain}) {
            sim_test::hill_settings(*p, 2);
            p->settings.rounds = 3;
            p->settings.fixed_series = 1;
            p->io.err = std::fopen("/dev/null", "w");
            ASSERT_EQ(assemble_file(*p, corpus + "/" + files[i], 0), 0) << files[i];
            ASSERT_EQ(assemble_file(*p, corpus + "/" + files[i + 1], 1), 0) << files[i + 1];
        }
        play_both(fast, plain, files[i] + " - " + files[i + 1]);
        for (Program* p : {&fast, &plain}) std::fclose(p->io.err);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}

}  // namespace
