// The progress display on standard error: a bar with the pairs done of the
// total, rounds per second and the time left, redrawn at most ten times a
// second, and only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace tournament {

class ProgressBar {
  public:
    // `enabled` false makes every call do nothing.
    ProgressBar(FILE* terminal, bool enabled, uint64_t total_pairs, int64_t rounds_per_pair);
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Counts a finished pair and redraws when a tenth of a second has passed.
    void pair_done();
    // Clears the bar's line.
    void finish();

    // Whether standard error (`stream`) is a terminal.
    static bool is_terminal(FILE* stream);

  private:
    void draw();
    using Clock = std::chrono::steady_clock;
    FILE* terminal_;
    bool enabled_;
    bool drawn_ = false;
    uint64_t total_, done_ = 0;
    int64_t rounds_per_pair_;
    Clock::time_point start_, last_draw_;
};

}  // namespace tournament
