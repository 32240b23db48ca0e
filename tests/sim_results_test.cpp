// Scores and result listings: the plain form (unsorted and sorted), the
// KotH form, several and single warriors, other formulas, failing formulas,
// and the registers the plain form must leave as it found them.
#include <gtest/gtest.h>

#include "eval/eval.h"
#include "sim/results.h"
#include "tests/support.h"

namespace {

struct ResultsCase {
    const char* name;
    // Counter k, below the number of warriors, is multiplied by the formula's value for S = k + 1
    // survivors. The counters from the number of warriors onwards are added up as losses.
    std::vector<std::vector<int32_t>> counters;  // per warrior, counters 0 ..
    bool sort = false;
    bool koth = false;
    const char* formula = "(W*W-1)/S";
    const char* expected;
};

// Scores use integer division. With two warriors, {5, 2, 3} gives 5 * 3 + 2 * (3 / 2) = 17, and
// the shared last line holds the wins in printed order and then the ties. With three, {2, 1, 0, 4,
// 3} gives 2 * 8 + 1 * 4 = 20 and 4 + 3 = 7 losses. The KotH form for two prints wins and ties
// without a score. In the failing case S = 2 divides by zero, and the whole score becomes the
// lowest int32_t, although S = 1 alone would work.
const ResultsCase kCases[] = {
    {"TwoWarriorsPlain",
     {{5, 2, 3}, {3, 2, 5}},
     false,
     false,
     "(W*W-1)/S",
     "W0 by Author0 scores 17\nW1 by Author1 scores 11\nResults: 5 3 2\n"},
    {"TwoWarriorsSortedOtherOrder",
     {{3, 2, 5}, {5, 2, 3}},
     true,
     false,
     "(W*W-1)/S",
     "W1 by Author1 scores 17\nW0 by Author0 scores 11\nResults: 5 3 2\n"},
    {"TwoWarriorsUnsortedOtherOrder",
     {{3, 2, 5}, {5, 2, 3}},
     false,
     false,
     "(W*W-1)/S",
     "W0 by Author0 scores 11\nW1 by Author1 scores 17\nResults: 3 5 2\n"},
    {"TwoWarriorsKoth", {{5, 2, 3}, {3, 2, 5}}, false, true, "(W*W-1)/S", "5 2\n3 2\n"},
    {"KothIgnoresSorting", {{3, 2, 5}, {5, 2, 3}}, true, true, "(W*W-1)/S", "3 2\n5 2\n"},
    {"ThreeWarriorsPlain",
     {{2, 1, 0, 4, 3}, {3, 1, 0, 3, 3}, {0, 0, 0, 5, 5}},
     false,
     false,
     "(W*W-1)/S",
     "W0 by Author0 scores 20\n  Results: 2 1 0 7\n"
     "W1 by Author1 scores 28\n  Results: 3 1 0 6\n"
     "W2 by Author2 scores 0\n  Results: 0 0 0 10\n"},
    {"ThreeWarriorsSorted",
     {{2, 1, 0, 4, 3}, {3, 1, 0, 3, 3}, {0, 0, 0, 5, 5}},
     true,
     false,
     "(W*W-1)/S",
     "W1 by Author1 scores 28\n  Results: 3 1 0 6\n"
     "W0 by Author0 scores 20\n  Results: 2 1 0 7\n"
     "W2 by Author2 scores 0\n  Results: 0 0 0 10\n"},
    {"ThreeWarriorsKoth",
     {{2, 1, 0, 4, 3}, {3, 1, 0, 3, 3}, {0, 0, 0, 5, 5}},
     false,
     true,
     "(W*W-1)/S",
     "20 2 1 0 7\n28 3 1 0 6\n0 0 0 0 10\n"},
    // Equal scores keep table order.
    {"SortedTiesKeepTableOrder",
     {{1, 1, 0, 0, 1}, {1, 1, 0, 0, 1}, {2, 0, 0, 0, 1}},
     true,
     false,
     "(W*W-1)/S",
     "W2 by Author2 scores 16\n  Results: 2 0 0 1\n"
     "W0 by Author0 scores 12\n  Results: 1 1 0 1\n"
     "W1 by Author1 scores 12\n  Results: 1 1 0 1\n"},
    {"SingleWarrior", {{3}}, false, false, "(W*W-1)/S", "W0 by Author0 scores 0\n"},
    {"SingleWarriorKoth", {{3}}, false, true, "(W*W-1)/S", "0 3 0\n"},
    {"FormulaSWorthsTiesDouble",
     {{1, 4, 0}, {0, 4, 1}},
     false,
     false,
     "S",
     "W0 by Author0 scores 9\nW1 by Author1 scores 8\nResults: 1 0 4\n"},
    {"FailingFormulaGivesLowestScore",
     {{1, 1, 0}, {0, 1, 1}},
     false,
     false,
     "1/(S-2)",
     "W0 by Author0 scores -2147483648\nW1 by Author1 scores -2147483648\nResults: 1 0 1\n"},
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print the parameter,
// so a failure shows the case's name instead of its bytes.
void PrintTo(const ResultsCase& c, std::ostream* out) {
    *out << c.name;
}

class ResultsTable : public ::testing::TestWithParam<ResultsCase> {};

TEST_P(ResultsTable, PrintsExactText) {
    const ResultsCase& c = GetParam();
    Program program;
    program.settings.warrior_count = static_cast<int32_t>(c.counters.size());
    program.settings.sort_results = c.sort;
    program.settings.score_formula = c.formula;
    for (size_t w = 0; w < c.counters.size(); ++w) {
        program.warriors[w].name = "W" + std::to_string(w);
        program.warriors[w].author = "Author" + std::to_string(w);
        // Counters that a case does not list keep the values of a fresh Program.
        for (size_t k = 0; k < c.counters[w].size(); ++k)
            program.warriors[w].results[k] = c.counters[w][k];
    }
    // The streams must be redirected before anything is printed, since program.io.out is read when
    // the listing is called.
    CapturedStreams streams(program);
    if (c.koth)
        print_koth_results(program);
    else
        print_results(program, program.io.out);
    EXPECT_EQ(streams.out(), c.expected);
}

// GoogleTest builds the test names from these strings, so each name in the table must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Listings, ResultsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Results, PlainFormRestoresRegisters) {
    Program program;
    program.settings.warrior_count = 2;
    // With two warriors the formula needs W = 2 and S = 1 or 2. The values 77 and 55 are neither,
    // so finding them afterwards shows that the listing put them back.
    set_register(program.registers, 'W', 77);
    set_register(program.registers, 'S', 55);
    CapturedStreams streams(program);
    print_results(program, program.io.out);
    int32_t value = 0;
    evaluate_expression(program.registers, "W", value);
    EXPECT_EQ(value, 77);
    evaluate_expression(program.registers, "S", value);
    EXPECT_EQ(value, 55);
}

TEST(Results, ScoreAndLosses) {
    Program program;
    program.settings.warrior_count = 3;
    program.warriors[0].results = {1, 2, 3, 4, 5};
    // The score reads W from the registers, so it is set by hand here. The formula is then worth
    // 8, 4 and 2 for one, two and three survivors, which gives 8 + 8 + 6 = 22.
    set_register(program.registers, 'W', 3);
    EXPECT_EQ(warrior_score(program, 0), 1 * 8 + 2 * 4 + 3 * 2);
    EXPECT_EQ(warrior_losses(program, 0), 9);
    program.settings.warrior_count = 1;
    // A single warrior has no losses, even though counters 1 to 4 are not zero.
    EXPECT_EQ(warrior_losses(program, 0), 0);
}

}  // namespace
