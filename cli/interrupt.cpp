#include "cli/interrupt.h"

namespace cli {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Every signal, the second Ctrl-C included, stops the run the same way: the
// run ends after its current chunk and removes what it wrote. (Ending the
// program at once would leave the temporary files behind.)
extern "C" void Interrupt(int) {
    interrupted = true;
}

} // namespace

const std::atomic<bool>& Interrupted() {
    return interrupted;
}

InterruptGuard::InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = Interrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kStopSignals.size(); ++i) {
        sigaction(kStopSignals[i], &action, &saved_[i]);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedFileSize_);
}

InterruptGuard::~InterruptGuard() {
    for (size_t i = 0; i < kStopSignals.size(); ++i) {
        sigaction(kStopSignals[i], &saved_[i], nullptr);
    }
    sigaction(SIGXFSZ, &savedFileSize_, nullptr);
}

} // namespace cli
