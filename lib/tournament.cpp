// Tournaments on every core: the pairs of a round robin or of a benchmark,
// the runner that plays them on many threads (one battle context each), the
// standings with their tie rule, and the formula score of a pair.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "eval/eval.h"
#include "lib/internal.h"

namespace zelkor {

namespace {

using PairList = std::vector<std::pair<int32_t, int32_t>>;

[[noreturn]] void refuse(const std::string& message) {
    throw Error(Error::Kind::Battle, message);
}

std::string pair_text(int32_t a, int32_t b) {
    std::string text = "(";
    text += std::to_string(a);
    text += ", ";
    text += std::to_string(b);
    text += ')';
    return text;
}

// Placement depends on a seed only when neither -f nor -F fixes it.
bool seeded_placement(const Settings& settings) {
    return !settings.fixed_series && settings.fixed_position == 0;
}

}  // namespace

PairList tournament_pairs(int32_t count, int32_t against) {
    if (count < 0 || against < 0)
        throw Error(Error::Kind::Settings, "tournament_pairs: the counts must not be negative");
    const uint64_t n = static_cast<uint64_t>(count);
    const uint64_t total =
        against == 0 ? n * (n - (n > 0)) / 2 : n * static_cast<uint64_t>(against);
    if (total > PairList().max_size()) throw std::bad_alloc();
    PairList pairs;
    pairs.reserve(static_cast<size_t>(total));
    if (against == 0) {
        for (int32_t a = 0; a < count; ++a)
            for (int32_t b = a + 1; b < count; ++b) pairs.emplace_back(a, b);
    } else {
        // Indices of the set run from count to count + against - 1; their sum
        // must stay an index.
        if (static_cast<int64_t>(count) + against > std::numeric_limits<int32_t>::max())
            throw Error(Error::Kind::Settings, "tournament_pairs: too many warriors");
        for (int32_t a = 0; a < count; ++a)
            for (int32_t b = count; b < count + against; ++b) pairs.emplace_back(a, b);
    }
    return pairs;
}

std::vector<PairOutcome> play_pairs(std::span<const Warrior> warriors,
                                    std::span<const std::pair<int32_t, int32_t>> pairs,
                                    const Settings& settings, const TournamentOptions& options) {
    if (options.jobs < 0)
        throw Error(Error::Kind::Settings, "play_pairs: jobs must not be negative");
    const Settings checked = settings.checked(2);

    // Every warrior a pair names must exist and fit these settings; finding a
    // misfit now refuses the run before anything is played.
    const int64_t warrior_count = static_cast<int64_t>(warriors.size());
    std::vector<uint8_t> used(warriors.size());
    for (const auto& [a, b] : pairs) {
        if (a < 0 || b < 0 || a >= warrior_count || b >= warrior_count)
            refuse("play_pairs: pair " + pair_text(a, b) + " names no warrior of the " +
                   std::to_string(warrior_count) + " given");
        if (a == b)
            refuse("play_pairs: pair " + pair_text(a, b) + " plays a warrior against itself");
        used[a] = used[b] = 1;
    }
    for (size_t i = 0; i < warriors.size(); ++i) {
        if (!used[i]) continue;
        if (!warriors[i].valid()) refuse("play_pairs: warrior " + std::to_string(i) + " is empty");
        std::string why;
        if (!warriors[i].fits(checked, 2, &why)) throw Error(Error::Kind::Battle, why);
    }

    const bool seeded = seeded_placement(checked);
    const Seed run_seed = seeded ? options.seed.value_or(clock_seed()) : 0;

    std::vector<PairOutcome> outcomes(pairs.size());
    std::vector<uint8_t> played(pairs.size());
    // Pairs are handed out one at a time: a pair is milliseconds of work
    // against a few nanoseconds for the counter, and no thread is left with a
    // chunk to finish while the others idle.
    std::atomic<size_t> next_pair{0};
    std::atomic<bool> failed{false};
    std::mutex report_mutex;
    std::exception_ptr failure;

    auto stopping = [&] {
        return failed.load(std::memory_order_relaxed) ||
               (options.stop != nullptr && options.stop->load(std::memory_order_relaxed));
    };
    auto play_share = [&] {
        try {
            Battle battle;
            while (!stopping()) {
                const size_t i = next_pair.fetch_add(1, std::memory_order_relaxed);
                if (i >= pairs.size()) break;
                const auto [a, b] = pairs[i];
                PairOutcome outcome;
                outcome.a = a;
                outcome.b = b;
                if (seeded) {
                    // The warrior of the smaller hash plays first, whatever
                    // the list's order; the numbers are turned back for (a, b).
                    const uint64_t hash_a = warriors[a].source_hash();
                    const uint64_t hash_b = warriors[b].source_hash();
                    const bool turned = hash_b < hash_a || (hash_b == hash_a && b < a);
                    const Seed seed = turned ? pair_seed(run_seed, hash_b, hash_a)
                                             : pair_seed(run_seed, hash_a, hash_b);
                    const Battle::PairResult result =
                        turned ? battle.play_pair(warriors[b], warriors[a], settings, seed)
                               : battle.play_pair(warriors[a], warriors[b], settings, seed);
                    outcome.a_wins = turned ? result.b_wins : result.a_wins;
                    outcome.b_wins = turned ? result.a_wins : result.b_wins;
                    outcome.ties = result.ties;
                    outcome.seed = seed;
                } else {
                    const Battle::PairResult result =
                        battle.play_pair(warriors[a], warriors[b], settings);
                    outcome.a_wins = result.a_wins;
                    outcome.b_wins = result.b_wins;
                    outcome.ties = result.ties;
                }
                outcomes[i] = outcome;
                std::lock_guard<std::mutex> lock(report_mutex);
                played[i] = 1;
                if (options.on_pair) options.on_pair(outcome);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(report_mutex);
            if (!failure) failure = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
    };

    size_t jobs = options.jobs > 0 ? static_cast<size_t>(options.jobs)
                                   : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min(jobs, std::max<size_t>(pairs.size(), 1));
    std::vector<std::thread> threads;
    // The calling thread plays its share too, so one job starts no thread and
    // a system that refuses threads still gets the run done.
    for (size_t t = 1; t < jobs; ++t) {
        try {
            threads.emplace_back(play_share);
        } catch (const std::system_error&) {
            break;
        }
    }
    play_share();
    for (auto& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);

    size_t kept = 0;
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (played[i]) outcomes[kept++] = outcomes[i];
    outcomes.resize(kept);
    return outcomes;
}

// The tie rule. Standings are ordered by, in turn:
//   1. score, higher first, compared exactly: the sums of 3 x wins + ties
//      over each warrior's pairs, cross-multiplied by the opponent counts;
//   2. wins per round played, more first (wins cross-multiplied by rounds);
//   3. the warrior's place in the list, earlier first.
// (With the score and the wins per round equal, so are the ties and the
// losses per round: every pair has the same number of rounds.)
// A warrior without any pair comes after every warrior with one.
std::vector<Standing> rank(std::span<const PairOutcome> outcomes, int32_t count, int32_t rounds) {
    if (count < 0 || rounds < 0)
        throw Error(Error::Kind::Settings, "rank: the counts must not be negative");
    struct Sums {
        int64_t wins = 0, losses = 0, ties = 0, points = 0;
        int32_t opponents = 0;
    };
    std::vector<Sums> sums(static_cast<size_t>(count));
    for (const PairOutcome& o : outcomes) {
        if (o.a < 0 || o.b < 0 || o.a >= count || o.b >= count || o.a == o.b)
            refuse("rank: pair " + pair_text(o.a, o.b) + " is not a pair of " +
                   std::to_string(count) + " warriors");
        if (o.a_wins < 0 || o.b_wins < 0 || o.ties < 0 ||
            static_cast<int64_t>(o.a_wins) + o.b_wins + o.ties != rounds)
            refuse("rank: pair " + pair_text(o.a, o.b) + " has " + std::to_string(o.a_wins) +
                   " + " + std::to_string(o.b_wins) + " + " + std::to_string(o.ties) +
                   " rounds, not " + std::to_string(rounds));
        Sums& a = sums[o.a];
        Sums& b = sums[o.b];
        a.wins += o.a_wins, a.losses += o.b_wins, a.ties += o.ties, ++a.opponents;
        b.wins += o.b_wins, b.losses += o.a_wins, b.ties += o.ties, ++b.opponents;
        a.points += 3 * static_cast<int64_t>(o.a_wins) + o.ties;
        b.points += 3 * static_cast<int64_t>(o.b_wins) + o.ties;
    }

    auto percent = [](int64_t part, int64_t whole) {
        return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
    };
    std::vector<Standing> standings(static_cast<size_t>(count));
    for (int32_t w = 0; w < count; ++w) {
        const Sums& s = sums[w];
        Standing& standing = standings[w];
        standing.warrior = w;
        standing.wins = s.wins;
        standing.losses = s.losses;
        standing.ties = s.ties;
        standing.opponents = s.opponents;
        standing.rounds = static_cast<int64_t>(rounds) * s.opponents;
        standing.wins_percent = percent(s.wins, standing.rounds);
        standing.losses_percent = percent(s.losses, standing.rounds);
        standing.ties_percent = percent(s.ties, standing.rounds);
        // The mean over opponents of 3 x wins % + ties %.
        standing.score = percent(s.points, standing.rounds);
    }

    using Wide = __int128;
    // Whether x/y > u/v for non-negative numbers with positive y and v.
    auto greater = [](int64_t x, int64_t y, int64_t u, int64_t v) {
        return static_cast<Wide>(x) * v > static_cast<Wide>(u) * y;
    };
    std::sort(standings.begin(), standings.end(), [&](const Standing& p, const Standing& q) {
        if ((p.opponents > 0) != (q.opponents > 0)) return p.opponents > 0;
        if (p.opponents > 0) {
            const Sums& sp = sums[p.warrior];
            const Sums& sq = sums[q.warrior];
            if (greater(sp.points, sp.opponents, sq.points, sq.opponents)) return true;
            if (greater(sq.points, sq.opponents, sp.points, sp.opponents)) return false;
            if (p.rounds > 0 && q.rounds > 0) {
                if (greater(p.wins, p.rounds, q.wins, q.rounds)) return true;
                if (greater(q.wins, q.rounds, p.wins, p.rounds)) return false;
            }
        }
        return p.warrior < q.warrior;
    });
    return standings;
}

PairScores pair_scores(const PairOutcome& outcome, const Settings& settings) {
    // The program's registers start cleared; W is the warrior count and S
    // runs over the survivors, a win being one survivor and a tie two.
    auto score = [&settings](int32_t wins, int32_t ties) {
        Registers registers;
        clear_registers(registers);
        set_register(registers, 'W', 2);
        const int32_t counters[2] = {wins, ties};
        uint32_t sum = 0;  // wraps like the 32-bit score it becomes
        for (int survivors = 1; survivors <= 2; ++survivors) {
            set_register(registers, 'S', survivors);
            int32_t value = 0;
            if (evaluate_expression(registers, settings.formula, value) < 0) return INT32_MIN;
            sum += static_cast<uint32_t>(counters[survivors - 1]) * static_cast<uint32_t>(value);
        }
        return static_cast<int32_t>(sum);
    };
    return {score(outcome.a_wins, outcome.ties), score(outcome.b_wins, outcome.ties)};
}

}  // namespace zelkor
