// Warrior placement: the program's own random generator, its three kinds of
// seeding, and the positions of warriors 1 .. W-1 for every round (two
// warriors, the permutation of every (offset, first mover) pair, and the
// random and spread methods for three or more warriors). Warrior 0 always
// sits at address 0.
#include "sim/placement.h"

#include <ctime>
#include <utility>

namespace {

// Remainder of x by m (m >= 1) in 0 .. m - 1. Every value reaching it is
// non-negative in a checked run; the fold only keeps a negative seed (a test
// that sets the fields directly) from producing a position outside the core.
int64_t remainder_of(int64_t x, int64_t m) {
    const int64_t r = x % m;
    return r < 0 ? r + m : r;
}

// V: the number of positions a warrior can take against warrior 0, namely
// min_distance .. core_size - min_distance. Option checks guarantee V >= 1;
// the floor of 1 keeps the remainder defined in any other case.
int64_t position_count(const RunSettings& settings) {
    const int64_t v = int64_t{settings.core_size} - 2 * int64_t{settings.min_distance} + 1;
    return v < 1 ? 1 : v;
}

void place_two(Program& program) {
    BattleState& battle = program.battle;
    const RunSettings& settings = program.settings;
    const int64_t v = position_count(settings);
    program.warriors[1].position =
        static_cast<int32_t>(settings.min_distance + remainder_of(battle.seed, v));
    battle.seed = next_random(battle.seed);
}

// Draws one (offset, first mover) pair without replacement from the 2V pairs.
void place_permutation(Program& program) {
    BattleState& battle = program.battle;
    const RunSettings& settings = program.settings;
    int32_t* pool = battle.pool.get();
    if (battle.pool_count == 0) {
        const int64_t pairs = 2 * position_count(settings);
        for (int64_t i = 0; i < pairs; ++i) pool[i] = static_cast<int32_t>(i);
        battle.pool_count = pairs;
    }
    const int64_t i = remainder_of(battle.seed, battle.pool_count);
    const int32_t drawn = pool[i];
    pool[i] = pool[battle.pool_count - 1];
    --battle.pool_count;
    program.warriors[1].position = settings.min_distance + drawn / 2;
    battle.first = drawn % 2;
    battle.seed = next_random(battle.seed);
}

// Random positions with a bounded number of retries. Returns false when it
// gives up; `seed` then holds the state reached.
bool place_at_random(Program& program) {
    BattleState& battle = program.battle;
    const RunSettings& settings = program.settings;
    const int count = settings.warrior_count;
    const int32_t distance = settings.min_distance;
    const int64_t v = position_count(settings);
    auto& warriors = program.warriors;

    int32_t state = battle.seed;
    int retries = 20;
    int restarts = 4;
    int k = 1;
    while (k < count) {
        state = next_random(state);
        warriors[k].position = static_cast<int32_t>(distance + remainder_of(state, v));
        if (k == 1) {
            k = 2;
            continue;
        }
        int clash = 0;
        for (int i = 1; i < k; ++i) {
            const int64_t gap = int64_t{warriors[i].position} - warriors[k].position;
            if (gap < distance && -gap < distance) {
                clash = i;
                break;
            }
        }
        if (clash == 0) {
            ++k;
        } else if (restarts == 0) {
            battle.seed = state;
            return false;
        } else if (retries > 0) {
            --retries;
        } else {
            --restarts;
            retries = 20;
            k = clash;
        }
    }
    battle.seed = state;
    return true;
}

// Spreads the warriors over the core: sorted random gaps, each widened by
// min_distance, then shuffled among the warriors.
void place_spread(Program& program) {
    BattleState& battle = program.battle;
    const RunSettings& settings = program.settings;
    const int count = settings.warrior_count;
    auto& warriors = program.warriors;

    int64_t free_span = int64_t{settings.core_size} - int64_t{count} * settings.min_distance + 1;
    if (free_span < 1) free_span = 1;
    int32_t state = battle.seed;
    for (int j = 1; j < count; ++j) {
        state = next_random(state);
        const auto r = static_cast<int32_t>(remainder_of(state, free_span));
        int slot = j;
        while (slot > 1 && warriors[slot - 1].position > r) {
            warriors[slot].position = warriors[slot - 1].position;
            --slot;
        }
        warriors[slot].position = r;
    }
    for (int k = 1; k < count; ++k) warriors[k].position += k * settings.min_distance;
    for (int m = 1; m < count; ++m) {
        state = next_random(state);
        const int j = m + static_cast<int>(remainder_of(state, count - m));
        std::swap(warriors[m].position, warriors[j].position);
    }
    battle.seed = state;
}

}  // namespace

int32_t next_random(int32_t x) {
    const int32_t q = x / 127773;
    const int32_t r = x - q * 127773;
    int32_t y = 16807 * r - 2836 * q;
    if (y < 0) y += 2147483647;
    return y;
}

int32_t code_checksum(const Program& program) {
    uint32_t sum = 0;
    uint32_t k = 0;
    for (int w = 0; w < program.settings.warrior_count; ++w) {
        for (const CoreCell& cell : program.warriors[w].code) {
            sum += (uint32_t{cell.instruction} ^ k) + (uint32_t{cell.a_mode} ^ (k + 1)) +
                   (uint32_t{cell.b_mode} ^ (k + 2)) +
                   (static_cast<uint32_t>(cell.a_value) ^ (k + 3)) +
                   (static_cast<uint32_t>(cell.b_value) ^ (k + 4));
            k += 5;
        }
    }
    return static_cast<int32_t>(sum);
}

void seed_placement(Program& program) {
    const RunSettings& settings = program.settings;
    BattleState& battle = program.battle;
    if (settings.fixed_position != 0) {
        int64_t seed = int64_t{settings.fixed_position} - settings.min_distance;
        if (settings.permutate) seed *= settings.warrior_count;
        battle.seed = static_cast<int32_t>(seed);
    } else if (settings.fixed_series) {
        battle.seed = next_random(code_checksum(program));
    } else {
        const int32_t clock =
            battle.clock_given ? battle.clock : static_cast<int32_t>(std::time(nullptr));
        battle.seed = next_random(clock);
    }
}

void place_warriors(Program& program) {
    const RunSettings& settings = program.settings;
    if (settings.warrior_count < 2) return;
    if (settings.warrior_count == 2) {
        if (settings.permutate && program.battle.pool)
            place_permutation(program);
        else
            place_two(program);
        return;
    }
    if (!place_at_random(program)) place_spread(program);
}
