// The recording of a watched round: the events of a small battle known by
// hand (an imp's moves, a bomber's writes) as the library reports them and
// as the step stream keeps them; the round watched equal to the same round
// of the unwatched battle (the library's and the zelkor program's); cycles
// and deaths; the limit, past which the last cycles are kept and still
// decode to the same end.
#include "recording.h"

#include <gtest/gtest.h>
#include <zelkor/zelkor.h>

#include <array>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "round_report.h"

namespace {

using zelkor::Access;

std::string warrior_file(const char* name) {
    return std::string(ZELKOR_WARRIORS_DIR) + "/" + name;
}

std::vector<zelkor::Warrior> load(const std::vector<std::string>& files,
                                  const zelkor::Settings& settings) {
    std::vector<zelkor::Warrior> warriors;
    for (const auto& file : files)
        warriors.push_back(zelkor::load(file, settings, static_cast<int>(files.size())));
    return warriors;
}

// Every event, in order, and the recording fed the same events.
struct Event {
    char what;  // 'x' executing, 'a' accessed, 'e' executed, 'd' died
    int warrior;
    int64_t value;  // pc, address, processes or step
    Access access = Access::Execute;
    friend bool operator==(const Event&, const Event&) = default;
    friend void PrintTo(const Event& e, std::ostream* os) {
        *os << e.what << e.warrior << ":" << e.value;
        if (e.what == 'a') *os << "/" << static_cast<int>(e.access);
    }
};

class Tap : public zelkor::RoundObserver {
  public:
    explicit Tap(zelkor::RoundObserver& next) : next_(next) {}
    std::vector<Event> events;
    std::vector<int32_t> positions;

    void round_started(std::span<const int32_t> p) override {
        positions.assign(p.begin(), p.end());
        next_.round_started(p);
    }
    void executing(int w, int32_t pc, int64_t step) override {
        EXPECT_EQ(step, steps_++);
        events.push_back({'x', w, pc});
        next_.executing(w, pc, step);
    }
    void accessed(int w, Access access, int32_t address) override {
        events.push_back({'a', w, address, access});
        next_.accessed(w, access, address);
    }
    void executed(int w, int32_t processes) override {
        events.push_back({'e', w, processes});
        next_.executed(w, processes);
    }
    void died(int w, int64_t step) override {
        events.push_back({'d', w, step});
        next_.died(w, step);
    }

  private:
    zelkor::RoundObserver& next_;
    int64_t steps_ = 0;
};

// The steps of a recording's kept stream, decoded from its base.
std::vector<replay::Step> decoded_steps(const replay::Recording& recording,
                                        replay::CoreState* end = nullptr) {
    replay::CoreState state = recording.base();
    const std::string stream = recording.stream();
    replay::StepReader reader(stream, recording.core_size(), state);
    std::vector<replay::Step> steps;
    replay::Step step;
    int64_t cycle = state.cycle;
    while (reader.next(step)) {
        if (step.new_cycle) ++cycle;
        replay::apply(state, step, cycle);
        steps.push_back(step);
    }
    if (end) *end = state;
    return steps;
}

void expect_same_map(const replay::CoreState& a, const replay::CoreState& b) {
    EXPECT_EQ(a.cycle, b.cycle);
    EXPECT_EQ(a.owner, b.owner);
    EXPECT_EQ(a.mark, b.mark);
    EXPECT_EQ(a.toucher, b.toucher);
    EXPECT_EQ(a.touch, b.touch);
    EXPECT_EQ(a.touch_cycle, b.touch_cycle);
    EXPECT_EQ(a.last_pc, b.last_pc);
    EXPECT_EQ(a.processes, b.processes);
    EXPECT_EQ(a.contents, b.contents);
}

// The imp (mov.i 0, 1) at 0 and the bomber Pebble at 400 of 800 cells:
//   400 bomb  dat   #0, #0
//   401 start add.ab #4, bomb
//   402       mov.i bomb, @bomb
//   403       jmp   start
TEST(Recording, ImpAndBomberEventsAsWorkedOutByHand) {
    zelkor::Settings settings =
        zelkor::Settings::from_options({"-s", "800", "-c", "30", "-F", "400"});
    const auto warriors = load({warrior_file("imp.red"), warrior_file("dwarf.red")}, settings);
    replay::Recording recording(warriors, settings.core_size);
    Tap tap(recording);
    const zelkor::RoundOutcome outcome = zelkor::watch_round(warriors, settings, 1, tap);

    EXPECT_EQ(tap.positions, (std::vector<int32_t>{0, 400}));
    EXPECT_EQ(outcome.round, 1);
    EXPECT_EQ(outcome.steps, 60);
    EXPECT_EQ(outcome.alive, (std::vector<bool>{true, true}));
    EXPECT_EQ(outcome.died_at, (std::vector<int64_t>{-1, -1}));

    // The events, instruction by instruction, as the header orders them.
    std::vector<Event> expected;
    auto instruction = [&](int w, int32_t pc, std::vector<std::pair<Access, int32_t>> cells) {
        expected.push_back({'x', w, pc});
        expected.push_back({'a', w, pc, Access::Execute});
        for (auto [access, address] : cells) expected.push_back({'a', w, address, access});
        expected.push_back({'e', w, 1});
    };
    int32_t target = 0;  // the bomb's B-number
    for (int cycle = 1; cycle <= 30; ++cycle) {
        const int32_t imp = cycle - 1;
        instruction(0, imp,
                    {{Access::Read, imp}, {Access::Read, imp + 1}, {Access::Write, imp + 1}});
        switch (cycle % 3) {
            case 1:
                instruction(1, 401, {{Access::Read, 400}, {Access::Write, 400}});
                target += 4;
                break;
            case 2:
                instruction(1, 402,
                            {{Access::Read, 400},
                             {Access::Read, 400},
                             {Access::Read, 400 + target},
                             {Access::Write, 400 + target}});
                break;
            default: instruction(1, 403, {{Access::Read, 401}, {Access::Read, 403}}); break;
        }
    }
    EXPECT_EQ(tap.events, expected);

    // The recording: 30 cycles of two steps, each step as reported.
    EXPECT_EQ(recording.cycles(), 30);
    EXPECT_EQ(recording.steps(), 60);
    EXPECT_FALSE(recording.trimmed());
    replay::CoreState end;
    const auto steps = decoded_steps(recording, &end);
    ASSERT_EQ(steps.size(), 60u);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].warrior, static_cast<int>(i % 2));
        EXPECT_EQ(steps[i].new_cycle, i % 2 == 0);
        EXPECT_EQ(steps[i].processes, 1);
    }
    EXPECT_EQ(steps[2].pc, 1);
    EXPECT_EQ(steps[2].access_count, 3);
    EXPECT_EQ(steps[2].accesses[2].kind, replay::TOUCH_WRITE);
    EXPECT_EQ(steps[2].accesses[2].address, 2);
    EXPECT_EQ(steps[3].pc, 402);
    EXPECT_EQ(steps[3].accesses[3].address, 404);
    expect_same_map(end, recording.final_state());

    // The map at the end: the imp's trail executed, the cell it wrote last
    // only written; the bomber's loop executed, its bombs written; the rest
    // untouched.
    const replay::CoreState& map = recording.final_state();
    auto mark = [&](int32_t a) { return static_cast<replay::Mark>(map.mark[a]); };
    for (int32_t a = 0; a < 30; ++a) {
        EXPECT_EQ(map.owner[a], 1) << a;
        EXPECT_EQ(mark(a), replay::Mark::Executed) << a;
    }
    EXPECT_EQ(mark(30), replay::Mark::Written);
    EXPECT_EQ(map.owner[30], 1);
    EXPECT_EQ(mark(31), replay::Mark::Untouched);
    EXPECT_EQ(mark(400), replay::Mark::Written);
    for (int32_t a : {401, 402, 403}) EXPECT_EQ(mark(a), replay::Mark::Executed) << a;
    EXPECT_EQ(map.touch[403], replay::TOUCH_READ);  // jmp's B-operand, $0
    for (int32_t k = 1; k <= 10; ++k) {
        EXPECT_EQ(mark(400 + 4 * k), replay::Mark::Written);
        EXPECT_EQ(map.owner[400 + 4 * k], 2);
        EXPECT_EQ(mark(400 + 4 * k + 1), replay::Mark::Untouched);
    }
    // Reads leave the owner alone but are the cell's last touch.
    EXPECT_EQ(map.toucher[400], 2);
    EXPECT_EQ(map.touch[400], replay::TOUCH_READ);
    EXPECT_EQ(map.touch_cycle[400], 29);
    EXPECT_EQ(mark(799), replay::Mark::Untouched);

    const replay::RoundReport report = replay::describe_round(warriors, outcome, recording);
    EXPECT_EQ(report.warriors, (std::vector<std::string>{"1 Little Imp: alive at the end",
                                                         "2 Pebble: alive at the end"}));
    EXPECT_EQ(report.outcome, "Tie after 30 cycles: Little Imp and Pebble alive");
}

// The observer sees the cells of each addressing mode and of the operations
// that change a cell, in evaluation order.
TEST(Recording, CellsOfModesAndOperations) {
    struct Case {
        const char* instruction;
        std::vector<std::pair<Access, int32_t>> cells;  // after the execution at 0
    };
    const std::vector<Case> cases = {
        {"mov.i #1, 1", {{Access::Read, 1}, {Access::Write, 1}}},
        {"mov.i @2, <3",
         {{Access::Read, 2},
          {Access::Read, 7},
          {Access::Decrement, 3},
          {Access::Read, 3 + 8 - 1},
          {Access::Write, 10}}},
        {"add.ab }2, >3",
         {{Access::Read, 2},
          {Access::Read, 6},
          {Access::Increment, 2},
          {Access::Read, 3},
          {Access::Read, 11},
          {Access::Increment, 3},
          {Access::Write, 11}}},
        {"djn.b 0, {3",
         {{Access::Read, 0},
          {Access::Decrement, 3},
          {Access::Read, 3 + 6},
          {Access::Decrement, 9}}},
        {"div.a #0, 3", {{Access::Read, 3}}},  // a zero divisor writes nothing
        {"div.f 2, 3", {{Access::Read, 2}, {Access::Read, 3}, {Access::Write, 3}}},
        {"jmp *2", {{Access::Read, 2}, {Access::Read, 6}, {Access::Read, 0}}},
        {"seq.i 2, 3", {{Access::Read, 2}, {Access::Read, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instruction);
        // Cell 2 holds A- and B-numbers 4 and 5, cell 3 numbers 7 and 8.
        const std::string source = std::string(c.instruction) +
                                   "\ndat #0, #0\ndat #4, #5\ndat #7, #8\n"
                                   "dat #0, #0\ndat #0, #0\ndat #1, #1\n";
        zelkor::Settings settings = zelkor::Settings::from_options({"-c", "1"});
        const zelkor::Warrior warrior = zelkor::assemble(source, settings, "case.red", 1);
        replay::Recording recording({&warrior, 1}, settings.core_size);
        Tap tap(recording);
        zelkor::watch_round({&warrior, 1}, settings, 1, tap);
        std::vector<std::pair<Access, int32_t>> cells;
        ASSERT_GE(tap.events.size(), 3u);
        EXPECT_EQ(tap.events[0], (Event{'x', 0, 0}));
        EXPECT_EQ(tap.events[1], (Event{'a', 0, 0, Access::Execute}));
        for (size_t i = 2; i < tap.events.size() && tap.events[i].what == 'a'; ++i)
            cells.emplace_back(tap.events[i].access, static_cast<int32_t>(tap.events[i].value));
        EXPECT_EQ(cells, c.cells);
    }
}

// Round N watched is round N of the battle unwatched: who survived it and
// how many instructions it took, against the library's battles of N - 1 and
// N rounds and against the zelkor program's results.
TEST(Recording, RoundNIsTheBattlesRoundN) {
    const std::vector<std::string> files = {warrior_file("dwarf.red"), warrior_file("paper.red")};
    for (const bool seeded : {false, true}) {
        SCOPED_TRACE(seeded ? "seed 1234" : "-f");
        const zelkor::Settings settings =
            zelkor::Settings::from_options(seeded ? std::vector<std::string>{"-r", "6"}
                                                  : std::vector<std::string>{"-r", "6", "-f"});
        const auto warriors = load(files, settings);
        const std::optional<zelkor::Seed> seed =
            seeded ? std::optional<zelkor::Seed>(1234) : std::nullopt;
        zelkor::BattleResult before;
        for (int32_t round = 1; round <= 6; ++round) {
            SCOPED_TRACE(round);
            zelkor::Settings upto = settings;
            upto.rounds = round;
            const zelkor::BattleResult after = zelkor::battle(warriors, upto, seed);
            replay::Recording recording(warriors, settings.core_size);
            const zelkor::RoundOutcome outcome =
                zelkor::watch_round(warriors, settings, round, recording, seed);
            EXPECT_EQ(outcome.steps, after.cycles - before.cycles);
            EXPECT_EQ(recording.steps(), outcome.steps);
            for (int w = 0; w < 2; ++w) {
                const int lived =
                    (after.warriors[w].wins + after.warriors[w].ties) -
                    (round > 1 ? before.warriors[w].wins + before.warriors[w].ties : 0);
                EXPECT_EQ(outcome.alive[w], lived == 1) << w;
                EXPECT_EQ(outcome.died_at[w] >= 0, lived == 0) << w;
            }
            before = after;
        }
    }

    // The program itself: with -f, round 4's winner is the one whose wins
    // rose between "-r 3" and "-r 4".
    const zelkor::Settings settings = zelkor::Settings::from_options({"-r", "4", "-f"});
    const auto warriors = load(files, settings);
    auto koth = [&](int rounds) {
        const std::string command = std::string(ZELKOR_BIN) + " -b -k -f -r " +
                                    std::to_string(rounds) + " " + files[0] + " " + files[1];
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::array<int, 4> numbers{};
        EXPECT_EQ(std::fscanf(pipe.get(), "%d %d %d %d", &numbers[0], &numbers[1], &numbers[2],
                              &numbers[3]),
                  4);
        return numbers;  // wins and ties of warrior 1, then of warrior 2
    };
    const auto three = koth(3), four = koth(4);
    replay::Recording recording(warriors, settings.core_size);
    const zelkor::RoundOutcome outcome = zelkor::watch_round(warriors, settings, 4, recording);
    EXPECT_EQ(outcome.alive[0], four[0] + four[1] > three[0] + three[1]);
    EXPECT_EQ(outcome.alive[1], four[2] + four[3] > three[2] + three[3]);
}

// Cycles follow the turns of the living warriors: after a death the
// survivors' turns make the cycles. Three warriors, 10 cycles: the budget of
// 30 instructions is cut to 18 after the second warrior dies on its first.
TEST(Recording, CyclesAndDeaths) {
    zelkor::Settings settings = zelkor::Settings::from_options({"-c", "10", "-f"});
    const zelkor::Warrior imp = zelkor::load(warrior_file("imp.red"), settings, 3);
    const zelkor::Warrior dead =
        zelkor::assemble(";name Dud\ndat #0, #0\n", settings, "dud.red", 3);
    const std::vector<zelkor::Warrior> warriors = {imp, dead, imp};
    replay::Recording recording(warriors, settings.core_size);
    const zelkor::RoundOutcome outcome = zelkor::watch_round(warriors, settings, 1, recording);
    EXPECT_EQ(outcome.steps, 20);
    EXPECT_EQ(outcome.died_at, (std::vector<int64_t>{-1, 1, -1}));
    EXPECT_EQ(outcome.alive, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(recording.cycles(), 10);
    EXPECT_EQ(recording.died_in_cycle(), (std::vector<int64_t>{-1, 1, -1}));
    const auto steps = decoded_steps(recording);
    ASSERT_EQ(steps.size(), 20u);
    EXPECT_EQ(steps[1].processes, 0);
    EXPECT_TRUE(steps[3].new_cycle);
    EXPECT_FALSE(steps[4].new_cycle);
    const auto report = replay::describe_round(warriors, outcome, recording);
    EXPECT_EQ(report.warriors[1], "2 Dud: died in cycle 1");
    EXPECT_EQ(report.outcome, "Tie after 10 cycles: Little Imp and Little Imp alive");

    // Two warriors: the death ends the round.
    const zelkor::Warrior imp2 = zelkor::load(warrior_file("imp.red"), settings, 2);
    const zelkor::Warrior dead2 =
        zelkor::assemble(";name Dud\ndat #0, #0\n", settings, "dud.red", 2);
    const std::vector<zelkor::Warrior> pair = {dead2, imp2};
    replay::Recording short_round(pair, settings.core_size);
    const zelkor::RoundOutcome ended = zelkor::watch_round(pair, settings, 1, short_round);
    EXPECT_EQ(ended.steps, 1);
    EXPECT_EQ(replay::describe_round(pair, ended, short_round).outcome,
              "Little Imp wins in cycle 1");
}

// Past the limit the oldest chunks are folded into the base: the kept
// stream is bounded, starts at a later cycle and decodes to the same end.
TEST(Recording, LimitKeepsTheLastCyclesAndTheSameEnd) {
    zelkor::Settings settings = zelkor::Settings::from_options({"-F", "4000"});
    const auto warriors = load({warrior_file("paper.red"), warrior_file("imp.red")}, settings);
    for (const size_t limit : {size_t{256} << 10, replay::Recording::DEFAULT_LIMIT}) {
        SCOPED_TRACE(limit);
        replay::Recording recording(warriors, settings.core_size, limit);
        zelkor::watch_round(warriors, settings, 1, recording);
        EXPECT_EQ(recording.cycles(), 80000);
        EXPECT_LE(recording.stream_size(), limit + replay::Recording::CHUNK_BYTES + 4096);
        replay::CoreState end;
        decoded_steps(recording, &end);
        expect_same_map(end, recording.final_state());
        if (limit == replay::Recording::DEFAULT_LIMIT) {
            EXPECT_FALSE(recording.trimmed());
        } else {
            ASSERT_TRUE(recording.trimmed());
            EXPECT_GT(recording.base().cycle, 0);
            EXPECT_LT(recording.base().cycle, 80000);
        }
    }
}

// The contents of the cells: the loaded code, and what the imp and the
// bomber wrote in 30 cycles (worked out by hand), as the recording keeps
// them at the end and as its stream decodes from the start.
TEST(Recording, ContentsOfTheCells) {
    zelkor::Settings settings =
        zelkor::Settings::from_options({"-s", "800", "-c", "30", "-F", "400"});
    const auto warriors = load({warrior_file("imp.red"), warrior_file("dwarf.red")}, settings);
    replay::Recording recording(warriors, settings.core_size);
    zelkor::watch_round(warriors, settings, 1, recording);
    auto text = [&](const replay::CoreState& state, int32_t address) {
        return replay::contents_text(state.contents[address], settings.core_size);
    };
    const replay::CoreState& loaded = recording.base();
    EXPECT_EQ(text(loaded, 0), "MOV.I $0, $1");
    EXPECT_EQ(text(loaded, 1), "DAT.F $0, $0");
    EXPECT_EQ(text(loaded, 400), "DAT.F #0, #0");
    EXPECT_EQ(text(loaded, 401), "ADD.AB #4, $-1");
    EXPECT_EQ(text(loaded, 402), "MOV.I $-2, @-2");
    ASSERT_EQ(recording.code(1).size(), 4u);
    EXPECT_EQ(replay::contents_text(recording.code(1)[3], 800), "JMP.B $-2, $0");

    replay::CoreState end;
    decoded_steps(recording, &end);
    for (const replay::CoreState* state : {&recording.final_state(), static_cast<const replay::CoreState*>(&end)}) {
        for (int32_t a = 0; a <= 30; ++a) EXPECT_EQ(text(*state, a), "MOV.I $0, $1") << a;
        EXPECT_EQ(text(*state, 31), "DAT.F $0, $0");
        // Ten ADDs raised the bomb's B-number by 4 each; the k-th bomb, a
        // copy of it then, landed on 400 + 4k.
        EXPECT_EQ(text(*state, 400), "DAT.F #0, #40");
        for (int k = 1; k <= 10; ++k)
            EXPECT_EQ(text(*state, 400 + 4 * k), "DAT.F #0, #" + std::to_string(4 * k)) << k;
        EXPECT_EQ(text(*state, 401), "ADD.AB #4, $-1");
    }
    EXPECT_EQ(end.contents, recording.final_state().contents);
    // ICWS'88 text has no modifiers.
    EXPECT_EQ(replay::contents_text(loaded.contents[401], 800, true), "ADD #4, $-1");
}

// A hidden warrior's code never reaches the recording: not its cells as
// loaded, not what it writes, and not what another warrior copies from it
// (a visible warrior's MOV of a hidden cell, or an instruction it runs in
// hidden code, writes hidden contents).
TEST(Recording, HiddenCodeStaysHidden) {
    zelkor::Settings settings =
        zelkor::Settings::from_options({"-s", "800", "-c", "40", "-F", "400"});
    // The copier at 0: copies the cell at 400 (the hidden bomber's bomb)
    // to 100, then its own cell to 101, then stops in a loop.
    const zelkor::Warrior copier = zelkor::assemble(
        ";name Copier\nmov.i 400, 100\nmov.i 0, 100\nloop jmp loop\n", settings, "copier.red", 2);
    const zelkor::Warrior bomber = zelkor::load(warrior_file("dwarf.red"), settings, 2);
    const std::vector<zelkor::Warrior> warriors = {copier, bomber};
    replay::Recording recording(warriors, settings.core_size, replay::Recording::DEFAULT_LIMIT,
                                {false, true});
    zelkor::watch_round(warriors, settings, 1, recording);
    EXPECT_TRUE(recording.code(1).empty());
    EXPECT_EQ(recording.code(0).size(), 3u);
    const replay::CoreState& loaded = recording.base();
    for (int32_t a = 400; a < 404; ++a) EXPECT_TRUE(loaded.contents[a].hidden()) << a;
    EXPECT_FALSE(loaded.contents[0].hidden());
    EXPECT_FALSE(loaded.contents[404].hidden());

    replay::CoreState end;
    decoded_steps(recording, &end);
    for (const replay::CoreState* state : {&recording.final_state(), static_cast<const replay::CoreState*>(&end)}) {
        EXPECT_TRUE(state->contents[100].hidden());  // copied from the bomber
        EXPECT_FALSE(state->contents[101].hidden());
        EXPECT_EQ(replay::contents_text(state->contents[101], 800), "MOV.I $0, $100");
        for (int k = 1; k <= 10; ++k) EXPECT_TRUE(state->contents[400 + 4 * k].hidden()) << k;
        for (int32_t a = 0; a < 800; ++a) {
            if (state->owner[a] == 2) {
                EXPECT_TRUE(state->contents[a].hidden()) << a;
            }
        }
    }
    EXPECT_EQ(end.contents, recording.final_state().contents);
}

TEST(Recording, BadRoundsAndBattlesAreRefused) {
    zelkor::Settings settings = zelkor::Settings::from_options({"-r", "2"});
    const auto warriors = load({warrior_file("imp.red"), warrior_file("dwarf.red")}, settings);
    replay::Recording recording(warriors, settings.core_size);
    for (const int32_t round : {0, 3, -1}) {
        try {
            zelkor::watch_round(warriors, settings, round, recording, 7);
            ADD_FAILURE() << round;
        } catch (const zelkor::Error& error) {
            EXPECT_EQ(error.kind(), zelkor::Error::Kind::Battle);
            EXPECT_NE(std::string(error.what()).find("is not one of the battle's 2 rounds"),
                      std::string::npos);
        }
    }
    try {
        zelkor::watch_round({}, settings, 1, recording, 7);
        ADD_FAILURE();
    } catch (const zelkor::Error& error) {
        EXPECT_EQ(std::string(error.what()), "A battle takes 1 to 36 warriors, not 0");
    }
    // A warrior assembled for other settings.
    zelkor::Settings other = settings;
    other.core_size = 800;
    EXPECT_THROW(zelkor::watch_round(warriors, other, 1, recording, 7), zelkor::Error);
}

}  // namespace
