// Continuing a results file: its rows mapped onto this run's pairs. A row's
// warriors are found by their content hashes, so that the same files are the
// same warriors however their folder is typed and a renamed file keeps its
// rows; the canonical path only tells apart files of identical contents.
// Rows of warriors that left the run or whose file changed stay in the file
// (unless compacted) and out of the ranking, and a changed warrior's pairs
// are played again.
#pragma once

#include <zelkor/zelkor.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results_file.h"

namespace tournament {

// The place of a pair in zelkor::tournament_pairs(count, against) order.
struct PairLayout {
    int32_t count = 0;    // the main list
    int32_t against = 0;  // the set of benchmark mode; 0: a round robin
    uint64_t size() const;
    // The place of the pair whose first warrior is `first`, if it is one.
    std::optional<uint64_t> place(int32_t first, int32_t second) const;
};

// The pairs known so far, by place.
struct PairTable {
    explicit PairTable(uint64_t size) : outcomes(size), lines(size, 0) {}
    std::vector<zelkor::PairOutcome> outcomes;
    std::vector<int64_t> lines;  // the file line a pair was read from; 0: not known
    bool known(uint64_t place) const { return lines[place] != 0; }
};

// What the matching knows of a warrior of the run (in the run's order).
struct RunWarrior {
    uint64_t hash = 0;
    std::string canonical;  // its canonical (absolute) path
};

// `path` made absolute from the current folder, with its links and "." and
// ".." resolved as far as it exists; empty when the system refuses.
std::string canonical_path(const std::string& path);

struct ResumeCounts {
    int64_t used = 0;       // rows that gave a pair of this run
    int64_t repeated = 0;   // rows equal to one read before
    int64_t set_aside = 0;  // rows of other warriors or of changed files
};

// Reads the reader's remaining rows into `table`. `results_folder` is the
// folder of the results file (a row's relative path may be read from
// there). `run_seed` is none with fixed placement, where a pair counts only
// as listed; with a seed a pair counts in either order (its result does not
// depend on it). Throws ResultsFormatError for rows no run of these settings
// writes: a seed that is not the pair's, a warrior paired with itself, a
// pair read twice with other numbers.
ResumeCounts take_rows(ResultsReader& reader, const std::vector<RunWarrior>& warriors,
                       const std::string& results_folder, const PairLayout& layout,
                       std::optional<zelkor::Seed> run_seed, PairTable& table);

}  // namespace tournament
