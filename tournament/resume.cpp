// Mapping the rows of a results file onto the pairs of this run.
#include "resume.h"

#include <string>
#include <unordered_map>

namespace tournament {

// With n warriors in a round robin this is n(n-1)/2, so 4 give 6 and one gives 0. With an against
// set it is a rectangle: 3 against 2 also give 6. run.cpp sizes the PairTable with it, so each
// value place() returns must stay below it.
uint64_t PairLayout::size() const {
    const uint64_t n = static_cast<uint64_t>(count);
    return against == 0 ? n * (n - (n > 0)) / 2 : n * static_cast<uint64_t>(against);
}

// In benchmark mode the second index counts on from the main list: with count 3 and against 2, the
// pair (1, 4) is at 1 * 2 + (4 - 3) = 3.
std::optional<uint64_t> PairLayout::place(int32_t first, int32_t second) const {
    const uint64_t i = static_cast<uint64_t>(first), j = static_cast<uint64_t>(second);
    const uint64_t n = static_cast<uint64_t>(count);
    // A negative index turns into a huge unsigned value above; this test rejects it before i and j
    // are used.
    if (first < 0 || second < 0) return std::nullopt;
    if (against == 0) {
        if (i >= j || j >= n) return std::nullopt;
        // Rows 0 .. i-1 of the triangle hold n-1, n-2, ... pairs.
        return i * (2 * n - i - 1) / 2 + (j - i - 1);
    }
    if (i >= n || j < n || j >= n + static_cast<uint64_t>(against)) return std::nullopt;
    return i * static_cast<uint64_t>(against) + (j - n);
}

ResumeCounts take_rows(ResultsReader& reader, const WarriorSet& set, const PairLayout& layout,
                       std::optional<zelkor::Seed> run_seed, PairTable& table) {
    std::unordered_map<std::string, int32_t> index_of;
    for (size_t i = 0; i < set.files.size(); ++i)
        index_of.emplace(set.files[i], static_cast<int32_t>(i));
    // Gives the index shared by set.files and set.warriors, or -1 when the path is not in the run
    // or its content hash differs.
    auto find = [&](const std::string& file, uint64_t hash) -> int32_t {
        const auto it = index_of.find(file);
        if (it == index_of.end() || set.warriors[it->second].source_hash() != hash) return -1;
        return it->second;
    };

    ResumeCounts counts;
    ResultsRow row;
    while (reader.next_row(row)) {
        const std::string where = "line " + std::to_string(row.line) + ": ";
        if (row.a == row.b)
            throw ResultsFormatError(row.line, where + "a warrior paired with itself");
        // The lower hash goes first, so a row gives the same seed whichever warrior it lists
        // first. The check comes before the lookup, so rows that are later set aside must pass it
        // too.
        if (run_seed) {
            const bool turned = row.b_hash < row.a_hash;
            const zelkor::Seed seed = turned ? zelkor::pair_seed(*run_seed, row.b_hash, row.a_hash)
                                             : zelkor::pair_seed(*run_seed, row.a_hash, row.b_hash);
            if (row.seed != seed)
                throw ResultsFormatError(
                    row.line, where + "the pair's seed is not the one the run's seed gives it");
        } else if (row.seed != 0) {
            throw ResultsFormatError(row.line, where + "a seed in a run of fixed placement");
        }
        const int32_t a = find(row.a, row.a_hash);
        const int32_t b = find(row.b, row.b_hash);
        std::optional<uint64_t> place;
        bool turned = false;
        if (a >= 0 && b >= 0) {
            place = layout.place(a, b);
            // Take indices 3 and 1 in a round robin of 4: place(3, 1) is none, place(1, 3) is 4,
            // and the row is turned.
            if (!place && run_seed) {
                place = layout.place(b, a);
                turned = place.has_value();
            }
        }
        // This also catches two warriors that are both in the run but are no pair of it, such as
        // two of the main list in benchmark mode.
        if (!place) {
            ++counts.set_aside;
            continue;
        }
        zelkor::PairOutcome outcome;
        // Wins move along with their warrior: a row 3 - 1 with 60 and 30 wins is stored as 1 - 3
        // with 30 and 60.
        outcome.a = turned ? b : a;
        outcome.b = turned ? a : b;
        outcome.a_wins = turned ? row.b_wins : row.a_wins;
        outcome.b_wins = turned ? row.a_wins : row.b_wins;
        outcome.ties = row.ties;
        outcome.seed = row.seed;
        // The comparison uses the turned numbers, so a repeat in the other order still matches.
        if (table.known(*place)) {
            const zelkor::PairOutcome& first = table.outcomes[*place];
            if (first.a_wins != outcome.a_wins || first.b_wins != outcome.b_wins ||
                first.ties != outcome.ties)
                throw ResultsFormatError(row.line, where + "the pair " + row.a + " - " + row.b +
                                                       " again, with other numbers than on line " +
                                                       std::to_string(table.lines[*place]));
            ++counts.repeated;
            continue;
        }
        table.outcomes[*place] = outcome;
        // The line number is also the mark that known() tests, so it has to be set together with
        // the outcome.
        table.lines[*place] = row.line;
        ++counts.used;
    }
    return counts;
}

}  // namespace tournament
