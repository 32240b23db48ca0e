// The pair to watch from a results file of zelkor-tournament (--pair): the
// battle settings and the run's seed from its header, the pair's row found
// by the two warriors' content hashes (so that the files may be named by
// any path), and the pair's seed and its listed order from that row. Reads
// the CSV's formats 1 and 2 (which adds a check column), of which only the
// columns needed are looked at, found by their names, and the JSON report
// (--json), whose warriors carry their hashes and whose pairs their seeds.
#pragma once

#include <zelkor/zelkor.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace replay {

struct ResultsPair {
    zelkor::Settings settings;         // from the header (rounds included)
    std::optional<zelkor::Seed> seed;  // the pair's; none with fixed placement
    bool turned = false;               // the row lists the second warrior given first
    int32_t a_wins = 0, b_wins = 0, ties = 0;  // of the row's a and b
};

// A results file that cannot be read or used; what() says why (with the
// line where it applies).
class ResultsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The battle settings of the results file `path` (its header).
zelkor::Settings results_settings(const std::string& path);

// Finds the pair of the warriors whose source hashes are `first` and
// `second` (either order) in the results file `path`.
ResultsPair find_pair(const std::string& path, uint64_t first, uint64_t second);

}  // namespace replay
