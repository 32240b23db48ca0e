// Ctrl-C and termination during a run: the first SIGINT or SIGTERM only sets
// a flag, so that the runner stops handing out pairs and the pairs already
// playing finish and are written; a second signal ends the process at once.
#pragma once

#include <atomic>

namespace tournament {

class InterruptGuard {
  public:
    // Installs the handlers. `clear_line`: standard error is a terminal
    // that may show the progress bar, whose line the handler's message
    // clears first; elsewhere the message is a plain line.
    explicit InterruptGuard(bool clear_line);
    ~InterruptGuard();  // puts the previous ones back
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    const std::atomic<bool>& flag() const;
    // The signal that arrived, or 0.
    int signal_number() const;
};

}  // namespace tournament
