// The signal handlers behind InterruptGuard.
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

namespace tournament {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

std::atomic<bool> stop_requested{false};
std::atomic<int> caught_signal{0};
std::atomic<bool> clear_bar_line{false};
struct sigaction previous_interrupt, previous_terminate;

extern "C" void on_signal(int number) {
    caught_signal.store(number);
    stop_requested.store(true);
    // Pairs in play may take a while; say why the program goes on.
    static const char message[] =
        "\r\033[Kzelkor-tournament: stopping after the pairs in play (again: quit at once)\n";
    // The first four bytes clear the bar's line on a terminal.
    const size_t skip = clear_bar_line.load() ? 0 : 4;
    const ssize_t written = ::write(STDERR_FILENO, message + skip, sizeof message - 1 - skip);
    (void)written;
}

}  // namespace

InterruptGuard::InterruptGuard(bool clear_line) {
    clear_bar_line.store(clear_line);
    stop_requested.store(false);
    caught_signal.store(0);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // The handler runs once; the next signal has its default effect.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &previous_interrupt);
    sigaction(SIGTERM, &action, &previous_terminate);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &previous_interrupt, nullptr);
    sigaction(SIGTERM, &previous_terminate, nullptr);
}

const std::atomic<bool>& InterruptGuard::flag() const {
    return stop_requested;
}

int InterruptGuard::signal_number() const {
    return caught_signal.load();
}

}  // namespace tournament
