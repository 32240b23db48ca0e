// Warrior placement: the generator's values, the three seedings, the code
// checksum, two-warrior and permutation draws, and the random and spread
// methods for three or more warriors.
#include <gtest/gtest.h>

#include <set>

#include "sim/placement.h"
#include "tests/sim_support.h"

namespace {

using sim_test::hill_settings;
using sim_test::set_warrior;

// The generator multiplies by 16807 modulo 2147483647. Zero maps to itself, so a zero seed would
// repeat for ever. Both 2147483646 and the lowest int32_t are congruent to -1, so each gives
// 2147483647 - 16807 = 2147466840.
TEST(Placement, GeneratorValues) {
    EXPECT_EQ(next_random(1), 16807);
    EXPECT_EQ(next_random(16807), 282475249);
    EXPECT_EQ(next_random(0), 0);
    // Schrage's form never overflows, also for the extremes.
    EXPECT_EQ(next_random(2147483646), 2147466840);
    // The lowest int32_t is written as a difference because the literal 2147483648 does not fit in
    // an int.
    EXPECT_EQ(next_random(-2147483647 - 1), 2147466840);
}

// The fixed position is stored in the seed as an offset from the minimum distance: 4000 - 100 =
// 3900. The first placement uses that offset as it is, and the next one draws from the generator.
// 7801 is 8000 - 2 * 100 + 1, the number of positions from 100 to 7900.
TEST(Placement, FixedPositionThenGenerator) {
    Program program;
    hill_settings(program, 2);
    program.settings.fixed_position = 4000;
    seed_placement(program);
    EXPECT_EQ(program.battle.seed, 3900);
    place_warriors(program);
    EXPECT_EQ(program.warriors[1].position, 4000);
    place_warriors(program);
    EXPECT_EQ(program.warriors[1].position, 100 + next_random(3900) % 7801);
}

TEST(Placement, PermutationFirstDrawWithFixedPosition) {
    Program program;
    hill_settings(program, 2);
    program.settings.fixed_position = 4000;
    program.settings.permutate = 1;
    // The pool needs two entries for each of the 7801 positions, one for each warrior that can
    // move first. The seed is therefore twice the offset, 2 * 3900 = 7800.
    program.battle.pool = std::make_unique<int32_t[]>(2 * 7801);
    seed_placement(program);
    EXPECT_EQ(program.battle.seed, 7800);
    // Starting from 1 shows that the draw itself sets the first warrior to 0.
    program.battle.first = 1;
    place_warriors(program);
    EXPECT_EQ(program.warriors[1].position, 4000);
    EXPECT_EQ(program.battle.first, 0);
    EXPECT_EQ(program.battle.pool_count, 15601);
    EXPECT_EQ(program.battle.seed, next_random(7800));
}

TEST(Placement, PermutationPlaysEveryPairOnce) {
    Program program;
    // Core size and length must be set before hill_settings, which derives the minimum distance
    // from them. Positions then run from 5 to 35, so there are 31 positions and 62 pairs.
    program.settings.core_size = 40;
    program.settings.max_length = 5;
    hill_settings(program, 2);
    program.settings.permutate = 1;
    const int pairs = 2 * (40 - 2 * 5 + 1);
    program.battle.pool = std::make_unique<int32_t[]>(pairs);
    program.battle.seed = 12345;
    // The second cycle begins with an empty pool, so it shows that the pool is filled again. A
    // repeated pair would leave the set smaller than the number of rounds.
    for (int cycle = 0; cycle < 2; ++cycle) {
        std::set<std::pair<int, int>> seen;
        for (int round = 0; round < pairs; ++round) {
            place_warriors(program);
            const int position = program.warriors[1].position;
            EXPECT_GE(position, 5);
            EXPECT_LE(position, 35);
            seen.insert({position, program.battle.first});
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(pairs));
        EXPECT_EQ(program.battle.pool_count, 0);
    }
}

TEST(Placement, CodeChecksumRunsAcrossWarriors) {
    Program program;
    hill_settings(program, 2);
    program.warriors[0].code = {CoreCell{2, 3, 1, 1, 0, 0}};
    program.warriors[1].code = {CoreCell{0, 0, 0, 0, 0, 0}};
    // (1^0)+(1^1)+(0^2)+(2^3)+(3^4) = 11, then 5+6+7+8+9 with k = 5.
    EXPECT_EQ(code_checksum(program), 11 + 35);
    program.settings.fixed_series = 1;
    seed_placement(program);
    // The series seed is the checksum 46 passed once through the generator, not the checksum
    // itself.
    EXPECT_EQ(program.battle.seed, next_random(46));
    program.warriors[1].code[0].trace = 1;  // trace takes no part
    EXPECT_EQ(code_checksum(program), 46);
    program.warriors[1].code[0].b_mode = 1;
    EXPECT_NE(code_checksum(program), 46);
}

TEST(Placement, ClockSeedingGivesGeneratorValue) {
    Program program;
    hill_settings(program, 2);
    seed_placement(program);
    EXPECT_GT(program.battle.seed, 0);
}

// Circular distance between the first instructions of two warriors.
int32_t gap(int32_t a, int32_t b, int32_t size) {
    // The shorter way round the core counts: for 7950 and 50 in a core of 8000, d is 7900 and the
    // result is 100.
    const int32_t d = a > b ? a - b : b - a;
    return d < size - d ? d : size - d;
}

TEST(Placement, ManyWarriorsKeepDistance) {
    Program program;
    program.settings.core_size = 8000;
    hill_settings(program, 8);
    program.battle.seed = 99;
    for (int round = 0; round < 200; ++round) {
        place_warriors(program);
        for (int i = 0; i < 8; ++i)
            for (int j = i + 1; j < 8; ++j)
                ASSERT_GE(gap(program.warriors[i].position, program.warriors[j].position, 8000),
                          100)
                    << "round " << round << " warriors " << i << " " << j;
    }
}

// The random method's first try for three warriors: two draws.
TEST(Placement, ThreeWarriorsRandomMethod) {
    Program program;
    hill_settings(program, 3);
    program.battle.seed = 5;
    int32_t state = next_random(5);
    const int32_t first = 100 + state % 7801;
    state = next_random(state);
    const int32_t second = 100 + state % 7801;
    // Here the draws give 6125 and 5295, which are 830 apart. Closer positions would make the
    // method try again, and the two expected values would no longer hold. The plain difference is
    // enough, because positions from 100 to 7900 cannot come close across the end of the core.
    ASSERT_GE(std::abs(first - second), 100);  // no clash for this seed
    place_warriors(program);
    EXPECT_EQ(program.warriors[1].position, first);
    EXPECT_EQ(program.warriors[2].position, second);
    // An equal state shows that exactly these two draws were used.
    EXPECT_EQ(program.battle.seed, state);
}

TEST(Placement, CoreJustLargeEnoughFallsBackToSpread) {
    Program program;
    program.settings.core_size = 300;
    hill_settings(program, 3);
    for (int32_t seed : {1, 2, 3, 77, 1000}) {
        program.battle.seed = seed;
        place_warriors(program);
        // With 100 cells between starts, only 100 and 200 fit in a core of 300. A set is compared
        // because either warrior may get either place.
        std::set<int32_t> positions{program.warriors[1].position, program.warriors[2].position};
        EXPECT_EQ(positions, (std::set<int32_t>{100, 200})) << "seed " << seed;
    }
}

}  // namespace
