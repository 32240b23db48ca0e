// Mapping the rows of a results file onto the pairs of this run.
#include "resume.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>

#include "display_text.h"

namespace tournament {

// Matches the rows of a results file with the pairs of the current run. take_rows() groups the
// run's warriors by content hash, checks each row's seed and turns the row's two files into a
// place number through PairLayout. That place indexes both vectors of PairTable, so the table must
// have been built with size() of the same layout. A row that finds its pair stores an outcome and
// a line number; a pair left without a line number is still to be played.
uint64_t PairLayout::size() const {
    const uint64_t n = static_cast<uint64_t>(count);
    return against == 0 ? n * (n - (n > 0)) / 2 : n * static_cast<uint64_t>(against);
}

std::optional<uint64_t> PairLayout::place(int32_t first, int32_t second) const {
    const uint64_t i = static_cast<uint64_t>(first), j = static_cast<uint64_t>(second);
    const uint64_t n = static_cast<uint64_t>(count);
    if (first < 0 || second < 0) return std::nullopt;
    if (against == 0) {
        // Only i < j names a pair here, so a pair has one place and no warrior meets itself. With
        // count 4 the order is 0-1, 0-2, 0-3, 1-2, 1-3, 2-3, and 1-3 gets 1 * (8 - 1 - 1) / 2 + (3
        // - 1 - 1) = 4.
        if (i >= j || j >= n) return std::nullopt;
        // Rows 0 .. i-1 of the triangle hold n-1, n-2, ... pairs.
        return i * (2 * n - i - 1) / 2 + (j - i - 1);
    }
    // The warriors played against are numbered after the main list, so j runs from n to n +
    // against - 1. With count 3 and against 2, the pair 1-4 is at 1 * 2 + (4 - 3) = 3.
    if (i >= n || j < n || j >= n + static_cast<uint64_t>(against)) return std::nullopt;
    return i * static_cast<uint64_t>(against) + (j - n);
}

std::string canonical_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return {};
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? std::string() : canonical.string();
}

ResumeCounts take_rows(ResultsReader& reader, const std::vector<RunWarrior>& warriors,
                       const std::string& results_folder, const PairLayout& layout,
                       std::optional<zelkor::Seed> run_seed, PairTable& table) {
    // The run's warriors by content: usually one per hash.
    std::unordered_map<uint64_t, std::vector<int32_t>> with_hash;
    for (size_t i = 0; i < warriors.size(); ++i)
        with_hash[warriors[i].hash].push_back(static_cast<int32_t>(i));
    // The warriors a row's file may be, those whose path it names first.
    auto candidates = [&](const std::string& file, uint64_t hash) {
        const auto it = with_hash.find(hash);
        if (it == with_hash.end()) return std::vector<int32_t>();
        std::vector<int32_t> found = it->second;
        // A relative path is tried both from the current folder and from the results file's
        // folder. The partition drops nobody: warriors whose path matches move to the front, and
        // the others stay candidates in the run's order.
        if (found.size() > 1) {
            const std::string here = canonical_path(file);
            const std::string there =
                std::filesystem::path(file).is_absolute() || results_folder.empty()
                    ? here
                    : canonical_path((std::filesystem::path(results_folder) / file).string());
            std::stable_partition(found.begin(), found.end(), [&](int32_t w) {
                return warriors[w].canonical == here || warriors[w].canonical == there;
            });
        }
        return found;
    };
    // The place of the pair (a, b) in this run, and whether it is listed
    // the other way round.
    auto place_of = [&](int32_t a, int32_t b, bool& turned) -> std::optional<uint64_t> {
        turned = false;
        if (a == b) return std::nullopt;
        if (const std::optional<uint64_t> place = layout.place(a, b)) return place;
        if (!run_seed) return std::nullopt;
        turned = true;
        return layout.place(b, a);
    };

    ResumeCounts counts;
    ResultsRow row;
    while (reader.next_row(row)) {
        const std::string where = "line " + std::to_string(row.line) + ": ";
        if (row.a == row.b)
            throw ResultsFormatError(row.line, where + "a warrior paired with itself");
        if (run_seed) {
            // The smaller hash goes first, so the expected seed is the same whichever way round
            // the row lists the pair. The check needs no place in this run, so rows that are set
            // aside further down have passed it too.
            const bool turned = row.b_hash < row.a_hash;
            const zelkor::Seed seed = turned ? zelkor::pair_seed(*run_seed, row.b_hash, row.a_hash)
                                             : zelkor::pair_seed(*run_seed, row.a_hash, row.b_hash);
            if (row.seed != seed)
                throw ResultsFormatError(
                    row.line, where + "the pair's seed is not the one the run's seed gives it");
        } else if (row.seed != 0) {
            throw ResultsFormatError(row.line, where + "a seed in a run of fixed placement");
        }
        // Files of identical contents play identically: a row may stand for
        // any pair of them, preferably the one its paths name, else the
        // first such pair not yet known.
        std::optional<uint64_t> place;
        int32_t a = -1, b = -1;
        bool turned = false;
        const std::vector<int32_t> as = candidates(row.a, row.a_hash);
        const std::vector<int32_t> bs = as.empty() ? as : candidates(row.b, row.b_hash);
        // Stops at the first pair not yet known, else settles for the first known one. Say
        // warriors 0 and 1 are identical, both play 2, and the paths favour neither: one row fills
        // 0-2, the next with the same hashes fills 1-2, and a third is compared with 0-2 as a
        // repeat.
        for (size_t i = 0; i < as.size() && !(place && !table.known(*place)); ++i) {
            for (size_t j = 0; j < bs.size(); ++j) {
                bool flipped = false;
                const std::optional<uint64_t> found = place_of(as[i], bs[j], flipped);
                if (!found) continue;
                if (!place || (table.known(*place) && !table.known(*found))) {
                    place = found;
                    a = as[i];
                    b = bs[j];
                    turned = flipped;
                }
                if (!table.known(*found)) break;
            }
        }
        if (!place) {
            // Either a file matches no warrior of the run, or the layout does not play the two
            // together, such as two warriors of the main list in benchmark mode.
            ++counts.set_aside;
            continue;
        }
        zelkor::PairOutcome outcome;
        // Outcomes are kept in the layout's order, so a turned row has its warriors and wins
        // exchanged before it is compared or stored: 30 and 60 wins become 60 and 30.
        outcome.a = turned ? b : a;
        outcome.b = turned ? a : b;
        outcome.a_wins = turned ? row.b_wins : row.a_wins;
        outcome.b_wins = turned ? row.a_wins : row.b_wins;
        outcome.ties = row.ties;
        outcome.seed = row.seed;
        if (table.known(*place)) {
            const zelkor::PairOutcome& first = table.outcomes[*place];
            if (first.a_wins != outcome.a_wins || first.b_wins != outcome.b_wins ||
                first.ties != outcome.ties)
                throw ResultsFormatError(row.line, where + "the pair " + printable(row.a) + " - " + printable(row.b) +
                                                       " again, with other numbers than on line " +
                                                       std::to_string(table.lines[*place]));
            ++counts.repeated;
            continue;
        }
        table.outcomes[*place] = outcome;
        table.lines[*place] = row.line;
        ++counts.used;
    }
    return counts;
}

}  // namespace tournament
