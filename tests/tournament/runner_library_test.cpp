// The library's tournament functions: the pairs, the threaded runner
// (equal to single battles, independent of jobs, order and company, stopped
// on request, failing cleanly) and the standings with their tie rule.
#include <gtest/gtest.h>
#include <zelkor/zelkor.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>

#include "tournament_support.h"

using namespace tournament_test;

namespace {

// The extra words go after the quick options, and the whole list is parsed at once.
zelkor::Settings quick_settings(std::vector<std::string> extra = {}) {
    std::vector<std::string> words = quick_options();
    words.insert(words.end(), extra.begin(), extra.end());
    return zelkor::Settings::from_options(words);
}

// Keeps the order of the paths, so a warrior's index in the result is its index in paths. The
// pairs refer to warriors by that index. The settings must be the ones the warriors will later
// play under.
std::vector<zelkor::Warrior> load_all(const std::vector<std::string>& paths,
                                      const zelkor::Settings& settings) {
    std::vector<zelkor::Warrior> warriors;
    for (const auto& path : paths) warriors.push_back(zelkor::load(path, settings));
    return warriors;
}

// Outcomes keyed by the pair's files, the numbers given for (first, second).
using ByFiles = std::map<std::pair<std::string, std::string>, std::array<int32_t, 3>>;

// Makes runs comparable when the same warriors sit at different indices. The smaller file name
// always becomes the key's first half, and the wins are swapped to match: z against c with 5, 3, 2
// is stored under (c, z) as 3, 5, 2. File names must differ, or one pair would overwrite another.
ByFiles by_files(const std::vector<zelkor::PairOutcome>& outcomes,
                 const std::vector<zelkor::Warrior>& warriors) {
    ByFiles result;
    for (const auto& o : outcomes) {
        const std::string& a = warriors[o.a].file_name();
        const std::string& b = warriors[o.b].file_name();
        if (a < b)
            result[{a, b}] = {o.a_wins, o.b_wins, o.ties};
        else
            result[{b, a}] = {o.b_wins, o.a_wins, o.ties};
    }
    return result;
}

// The members depend on each other in declaration order: the directory exists before the files are
// written into it, and the paths and settings before the warriors are loaded. Moving one changes
// the order of initialisation. Each test gets its own fixture, with nine warriors and so 9 x 8 / 2
// = 36 pairs.
class RunnerTest : public testing::Test {
  protected:
    TempDir dir;
    std::vector<std::string> paths = write_warriors(dir, 9);
    zelkor::Settings settings = quick_settings();
    std::vector<zelkor::Warrior> warriors = load_all(paths, settings);
};

}  // namespace

TEST(TournamentPairs, RoundRobinAndBenchmarkInOrder) {
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(zelkor::tournament_pairs(0), Pairs{});
    EXPECT_EQ(zelkor::tournament_pairs(1), Pairs{});
    EXPECT_EQ(zelkor::tournament_pairs(4), (Pairs{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
    // With a second count, the first 2 warriors meet the 3 that follow them in the list, numbered
    // 2 to 4. Neither group plays within itself, so there are 2 x 3 = 6 pairs.
    EXPECT_EQ(zelkor::tournament_pairs(2, 3),
              (Pairs{{0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}}));
    EXPECT_EQ(zelkor::tournament_pairs(0, 3), Pairs{});
    // 1657 x 1656 / 2 = 1371996 pairs, a count far larger than the listed examples.
    EXPECT_EQ(zelkor::tournament_pairs(1657).size(), 1657u * 1656u / 2);
    EXPECT_THROW(zelkor::tournament_pairs(-1), zelkor::Error);
    EXPECT_THROW(zelkor::tournament_pairs(3, -1), zelkor::Error);
}

// With fixed placement the pair's listed order is kept: the wins are compared straight, without
// the turning that seeded pairs need, and the outcome carries seed 0. The warriors are loaded
// again because they have to fit the settings they play under.
TEST_F(RunnerTest, FixedPlacementPairsAreSingleBattlesAsListed) {
    const zelkor::Settings fixed = quick_settings({"-f"});
    const auto fixed_warriors = load_all(paths, fixed);
    const auto pairs = zelkor::tournament_pairs(5);
    zelkor::TournamentOptions options;
    options.jobs = 3;
    const auto outcomes = zelkor::play_pairs(fixed_warriors, pairs, fixed, options);
    ASSERT_EQ(outcomes.size(), pairs.size());
    zelkor::Battle battle;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [a, b] = pairs[i];
        const auto single = battle.play_pair(fixed_warriors[a], fixed_warriors[b], fixed);
        EXPECT_EQ(outcomes[i].a, a);
        EXPECT_EQ(outcomes[i].b, b);
        EXPECT_EQ(outcomes[i].a_wins, single.a_wins) << a << " " << b;
        EXPECT_EQ(outcomes[i].b_wins, single.b_wins) << a << " " << b;
        EXPECT_EQ(outcomes[i].ties, single.ties) << a << " " << b;
        EXPECT_EQ(outcomes[i].seed, 0);
    }
}

TEST_F(RunnerTest, SeededPairsPlaySmallerHashFirstWithThePairSeed) {
    const auto pairs = zelkor::tournament_pairs(static_cast<int32_t>(warriors.size()));
    zelkor::TournamentOptions options;
    options.seed = 12345;
    const auto outcomes = zelkor::play_pairs(warriors, pairs, settings, options);
    ASSERT_EQ(outcomes.size(), pairs.size());
    zelkor::Battle battle;
    int turned = 0;
    for (const auto& o : outcomes) {
        const auto& a = warriors[o.a];
        const auto& b = warriors[o.b];
        // Equal hashes keep the listed order, hence the <= and not <.
        const bool a_first = a.source_hash() <= b.source_hash();
        const zelkor::Seed seed = zelkor::pair_seed(12345, a.source_hash(), b.source_hash());
        EXPECT_EQ(o.seed, seed);
        const auto single = a_first ? battle.play_pair(a, b, settings, seed)
                                    : battle.play_pair(b, a, settings, seed);
        // The single battle counts wins by who played first, the outcome by who is listed first.
        // If b played first and won 5, single.a_wins is 5 and has to show up as o.b_wins.
        EXPECT_EQ(o.a_wins, a_first ? single.a_wins : single.b_wins);
        EXPECT_EQ(o.b_wins, a_first ? single.b_wins : single.a_wins);
        EXPECT_EQ(o.ties, single.ties);
        turned += !a_first;
    }
    // Without a turned pair the swapped branches above would go untested and the test would still
    // pass.
    EXPECT_GT(turned, 0) << "no pair exercised the turned order";
}

TEST_F(RunnerTest, ResultsDoNotDependOnJobsOrderOrCompany) {
    zelkor::TournamentOptions options;
    options.seed = 99;
    const int32_t n = static_cast<int32_t>(warriors.size());
    options.jobs = 1;
    const auto one = zelkor::play_pairs(warriors, zelkor::tournament_pairs(n), settings, options);
    options.jobs = 8;
    const auto eight = zelkor::play_pairs(warriors, zelkor::tournament_pairs(n), settings, options);
    EXPECT_EQ(by_files(one, warriors), by_files(eight, warriors));
    ASSERT_EQ(one.size(), eight.size());
    // The maps ignore order, so the sequence of the outcomes is checked separately: eight threads
    // may finish pairs in any order, but the result must follow the list.
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].a, eight[i].a);  // outcomes come in the order of the pairs
        EXPECT_EQ(one[i].b, eight[i].b);
    }

    // Reversed, and with two warriors fewer: the common pairs are the same.
    std::vector<zelkor::Warrior> fewer(warriors.rbegin() + 2, warriors.rend());
    // Starting at rbegin() + 2 drops warriors 8 and 7 and lists the other seven from 6 down to 0.
    // Each common pair is now listed the other way round, which by_files evens out before the
    // comparison.
    const auto reordered = zelkor::play_pairs(
        fewer, zelkor::tournament_pairs(static_cast<int32_t>(fewer.size())), settings, options);
    const ByFiles all = by_files(one, warriors);
    const ByFiles common = by_files(reordered, fewer);
    // Seven warriors give 21 pairs. A smaller map would mean that two pairs shared a key.
    EXPECT_EQ(common.size(), fewer.size() * (fewer.size() - 1) / 2);
    for (const auto& [files, numbers] : common) EXPECT_EQ(all.at(files), numbers);
}

TEST_F(RunnerTest, OnPairSeesEveryPairOnceAndNeverTwoAtOnce) {
    std::atomic<int> inside{0};
    int calls = 0;
    bool overlapped = false;
    zelkor::TournamentOptions options;
    options.jobs = 6;
    options.seed = 1;
    options.on_pair = [&](const zelkor::PairOutcome&) {
        // fetch_add returns the value before the addition, so anything but 0 means another call is
        // still inside. The plain int and bool beside it rely on the rule under test, that calls
        // do not overlap.
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++calls;
        inside.fetch_sub(1);
    };
    const auto pairs = zelkor::tournament_pairs(static_cast<int32_t>(warriors.size()));
    zelkor::play_pairs(warriors, pairs, settings, options);
    EXPECT_EQ(calls, static_cast<int>(pairs.size()));
    EXPECT_FALSE(overlapped);
}

TEST_F(RunnerTest, StopFlagEndsTheRunWithTheFinishedPairs) {
    const auto pairs = zelkor::tournament_pairs(static_cast<int32_t>(warriors.size()));
    std::atomic<bool> stop{true};
    zelkor::TournamentOptions options;
    options.seed = 1;
    options.stop = &stop;
    // A flag already set before the run gives an empty result and not an exception.
    EXPECT_TRUE(zelkor::play_pairs(warriors, pairs, settings, options).empty());

    stop = false;
    int reported = 0;
    options.jobs = 4;
    options.on_pair = [&](const zelkor::PairOutcome&) {
        // Pairs already being played on other threads may still finish after the fifth report, so
        // the checks below ask for at least 5 and not exactly 5. What must hold exactly is that
        // each returned pair was also reported.
        if (++reported == 5) stop = true;
    };
    const auto outcomes = zelkor::play_pairs(warriors, pairs, settings, options);
    EXPECT_EQ(static_cast<int>(outcomes.size()), reported);
    EXPECT_GE(reported, 5);
    EXPECT_LT(outcomes.size(), pairs.size());
}

TEST_F(RunnerTest, FailuresAreThrownAfterTheThreadsEnd) {
    zelkor::TournamentOptions options;
    options.jobs = 4;
    options.seed = 1;
    // Warrior 2 is listed first in six pairs, 2 - 3 to 2 - 8, so more than one call may throw. An
    // exception that escaped a std::thread would end the program, so the runner has to hand it
    // over to the calling thread.
    options.on_pair = [](const zelkor::PairOutcome& o) {
        if (o.a == 2) throw std::runtime_error("disk full");
    };
    const auto pairs = zelkor::tournament_pairs(static_cast<int32_t>(warriors.size()));
    EXPECT_THROW(zelkor::play_pairs(warriors, pairs, settings, options), std::runtime_error);

    // The throwing callback is removed so that the errors below can come only from the arguments.
    options.on_pair = nullptr;
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    // With nine warriors the last index is 8, so 9 is just past the end. The others are a negative
    // index and a warrior paired with itself.
    for (const Pairs& bad : {Pairs{{0, 9}}, Pairs{{-1, 0}}, Pairs{{3, 3}}})
        EXPECT_THROW(zelkor::play_pairs(warriors, bad, settings, options), zelkor::Error);
    options.jobs = -1;
    EXPECT_THROW(zelkor::play_pairs(warriors, pairs, settings, options), zelkor::Error);
    // Back to a valid number of jobs, otherwise the next calls would fail for that reason and not
    // for their warriors.
    options.jobs = 1;
    // Warriors assembled for another core do not fit these settings.
    const auto other = load_all(paths, quick_settings({"-s", "1600"}));
    EXPECT_THROW(zelkor::play_pairs(other, pairs, settings, options), zelkor::Error);
    std::vector<zelkor::Warrior> empty(2);
    EXPECT_THROW(zelkor::play_pairs(empty, Pairs{{0, 1}}, settings, options), zelkor::Error);
}

// A hand-checked table of 10-round pairs of four warriors.
//   pair    wins  wins  ties   points (3w + t)
//   0 - 1    5     3     2      17 / 11
//   0 - 2    0    10     0       0 / 30
//   1 - 2    4     4     2      14 / 14
//   0 - 3    2     2     6      12 / 12
//   1 - 3    0     0    10      10 / 10
//   2 - 3    1     6     3       6 / 21
// Scores: 0: (17+0+12)/3 x 10 = 96.67; 1: (11+14+10)/3 x 10 = 116.67;
// 2: (30+14+6)/3 x 10 = 166.67; 3: (12+10+21)/3 x 10 = 143.33.
TEST(Rank, ScoreFormulaOnAHandCheckedTable) {
    // Each entry gives the two warriors, the wins of the first, the wins of the second, the ties
    // and the seed.
    const std::vector<zelkor::PairOutcome> outcomes = {
        {0, 1, 5, 3, 2, 0}, {0, 2, 0, 10, 0, 0}, {1, 2, 4, 4, 2, 0},
        {0, 3, 2, 2, 6, 0}, {1, 3, 0, 0, 10, 0}, {2, 3, 1, 6, 3, 0},
    };
    const auto standings = zelkor::rank(outcomes, 4, 10);
    ASSERT_EQ(standings.size(), 4u);
    // The scores are kept as exact thirds, such as 500 / 3 for 166.67, so the comparison can be
    // much tighter than the rounded table allows.
    const int32_t order[] = {2, 3, 1, 0};
    const double scores[] = {500.0 / 3, 430.0 / 3, 350.0 / 3, 290.0 / 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(standings[i].warrior, order[i]);
        EXPECT_NEAR(standings[i].score, scores[i], 1e-9);
        EXPECT_EQ(standings[i].opponents, 3);
        EXPECT_EQ(standings[i].rounds, 30);
    }
    // Warrior 2 leads. It wins 10 + 4 + 1 = 15, loses 0 + 4 + 6 = 10 and ties 0 + 2 + 3 = 5 of its
    // 30 rounds, which gives the percentages below.
    const zelkor::Standing& w2 = standings[0];
    EXPECT_EQ(w2.wins, 15);
    EXPECT_EQ(w2.losses, 10);
    EXPECT_EQ(w2.ties, 5);
    EXPECT_NEAR(w2.wins_percent, 50.0, 1e-9);
    EXPECT_NEAR(w2.ties_percent, 100.0 / 6, 1e-9);
    EXPECT_NEAR(w2.losses_percent, 100.0 / 3, 1e-9);
    EXPECT_NEAR(w2.wins_percent + w2.losses_percent + w2.ties_percent, 100.0, 1e-9);
}

TEST(Rank, TieRuleOnExactSums) {
    // Most warriors below score 100 (10 points in 10 rounds per opponent),
    // so their order comes from the later rules.
    struct Case {
        const char* what;
        std::vector<zelkor::PairOutcome> outcomes;
        // The count may exceed the warriors named in the outcomes; that is how the first case gets
        // one without a pair.
        int32_t count;
        std::vector<int32_t> order;
    };
    // In the second case 2 and 3 have identical results, so their list order decides. In the
    // third, 4 and 2 have one win each, but 1 in 10 rounds is 10 percent and 1 in 20 only 5, so
    // the share of wins counts and not their number. Warrior 3 also scores 100 but has no win and
    // comes last.
    const std::vector<Case> cases = {
        // 0 and 1 tie everything; 2 has no pair: list order, the pairless last.
        {"list order, then the pairless", {{0, 1, 0, 0, 10, 0}}, 3, {0, 1, 2}},
        // 0 (1 win, 7 ties, 2 losses: 10 points) and 2 (10 ties) score the
        // same; 0 comes first on wins. 1 has 13 points.
        {"a win and ties", {{0, 1, 1, 2, 7, 0}, {2, 3, 0, 0, 10, 0}}, 4, {1, 0, 2, 3}},
        // 2 has 20 points over two opponents with 1 win in 20 rounds, 4 has
        // 10 over one with 1 win in 10: the same score, 4 first. 0 and 1
        // score 130 with 2 wins each.
        {"other opponent counts",
         {{0, 4, 2, 1, 7, 0}, {1, 2, 2, 1, 7, 0}, {2, 3, 0, 0, 10, 0}},
         5,
         {0, 1, 4, 2, 3}},
    };
    for (const Case& c : cases) {
        const auto standings = zelkor::rank(c.outcomes, c.count, 10);
        std::vector<int32_t> order;
        for (const auto& s : standings) order.push_back(s.warrior);
        EXPECT_EQ(order, c.order) << c.what;
    }
}

TEST(Rank, RefusesOutcomesThatAreNotPairsOfTheRun) {
    using Outcomes = std::vector<zelkor::PairOutcome>;
    // In turn: index 3 with only three warriors, a warrior against itself, 5 + 5 + 1 = 11 rounds
    // where 10 were played, and -1 + 10 + 1, which does add up to 10 and is refused for the
    // negative count.
    for (const Outcomes& bad : {Outcomes{{0, 3, 5, 5, 0, 0}}, Outcomes{{1, 1, 5, 5, 0, 0}},
                                Outcomes{{0, 1, 5, 5, 1, 0}}, Outcomes{{0, 1, -1, 10, 1, 0}}})
        EXPECT_THROW(zelkor::rank(bad, 3, 10), zelkor::Error);
    EXPECT_THROW(zelkor::rank({}, -1, 10), zelkor::Error);
    // No warriors and no outcomes is a valid run with empty standings, unlike the negative count
    // above.
    EXPECT_TRUE(zelkor::rank({}, 0, 10).empty());
}

TEST(PairScores, TheProgramsFormulaScores) {
    const zelkor::PairOutcome outcome{0, 1, 5, 3, 2, 0};
    zelkor::Settings settings;
    // Default (W*W-1)/S: a win 3, a tie 3/2 = 1.
    EXPECT_EQ(zelkor::pair_scores(outcome, settings).a, 17);
    // For a, 5 wins x 3 + 2 ties x 1 = 17; for b, 3 x 3 + 2 x 1 = 11. Lost rounds add nothing.
    EXPECT_EQ(zelkor::pair_scores(outcome, settings).b, 11);
    // S is 1 after a win and 2 after a tie, so a gets 5 x 1 + 2 x 2 = 9 and b gets 3 x 1 + 2 x 2 =
    // 7.
    settings.formula = "S";  // a win 1, a tie 2
    EXPECT_EQ(zelkor::pair_scores(outcome, settings).a, 9);
    EXPECT_EQ(zelkor::pair_scores(outcome, settings).b, 7);
    // With one survivor the divisor is 0. The failure turns the whole score into INT32_MIN,
    // although the two ties alone would be worth 1 each.
    settings.formula = "1/(S-1)";  // fails for a win
    EXPECT_EQ(zelkor::pair_scores(outcome, settings).a, INT32_MIN);
}
