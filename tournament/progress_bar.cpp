// Drawing the progress bar in place with a carriage return.
#include "progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace tournament {

namespace {

// Draws a one-line progress display over itself and wipes it at the end. The constructor draws the
// first line, pair_done() counts and now and then calls draw(), and finish(), which the destructor
// also calls, clears the line and switches the object off. The counters have no lock, so calls
// must not overlap, and pair_done() may come at most total_pairs times, or total_ - done_ would
// wrap.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

int terminal_width(FILE* stream) {
    struct winsize size {};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Rounds to the nearest second first, so 59.6 gives 1:00; 3725 gives 1:02:05.
std::string duration_text(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(FILE* terminal, bool enabled, uint64_t total_pairs,
                         int64_t rounds_per_pair)
    : terminal_(terminal),
      enabled_(enabled && total_pairs > 0),
      total_(total_pairs),
      rounds_per_pair_(rounds_per_pair),
      start_(Clock::now()),
      last_draw_(start_) {
    if (enabled_) draw();
}

bool ProgressBar::is_terminal(FILE* stream) {
    return ::isatty(fileno(stream)) == 1;
}

void ProgressBar::pair_done() {
    if (!enabled_) return;
    ++done_;
    const Clock::time_point now = Clock::now();
    if (now - last_draw_ >= REDRAW_INTERVAL) {
        last_draw_ = now;
        draw();
    }
}

void ProgressBar::draw() {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    char numbers[160];
    if (done_ == 0 || elapsed <= 0) {
        std::snprintf(numbers, sizeof numbers, " %llu/%llu pairs",
                      static_cast<unsigned long long>(done_),
                      static_cast<unsigned long long>(total_));
    } else {
        // With 25 of 100 pairs done in 10 seconds at 200 rounds each, the rate is 500 rounds/s and
        // 10 * 75 / 25 leaves 30 seconds.
        const double rate =
            static_cast<double>(done_) * static_cast<double>(rounds_per_pair_) / elapsed;
        const double left =
            elapsed * static_cast<double>(total_ - done_) / static_cast<double>(done_);
        std::snprintf(numbers, sizeof numbers, " %llu/%llu pairs  %.0f rounds/s  %s left",
                      static_cast<unsigned long long>(done_),
                      static_cast<unsigned long long>(total_), rate, duration_text(left).c_str());
    }
    const int width = terminal_width(terminal_);
    // Takes off the two brackets and one spare column, so that the line does not wrap: 80 columns
    // and 38 characters of numbers leave 39.
    const int room = width - 1 - static_cast<int>(std::string(numbers).size()) - 2;
    std::string line = "\r";
    if (room >= 10) {
        const int bar = std::min(room, 40);
        const size_t filled = static_cast<size_t>(
            static_cast<double>(bar) * static_cast<double>(done_) / static_cast<double>(total_));
        line += '[';
        line.append(filled, '#');
        line.append(static_cast<size_t>(bar) - filled, '-');
        line += ']';
    }
    line += numbers;
    // Erases what a longer earlier line left to the right.
    line += "\033[K";
    std::fputs(line.c_str(), terminal_);
    std::fflush(terminal_);
    drawn_ = true;
}

void ProgressBar::finish() {
    // A second call, such as the destructor's, finds drawn_ false and writes nothing.
    if (!drawn_) return;
    std::fputs("\r\033[K", terminal_);
    std::fflush(terminal_);
    drawn_ = false;
    enabled_ = false;
}

}  // namespace tournament
