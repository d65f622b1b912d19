#pragma once
// Stopping a long run cleanly from outside: Ctrl-C, a termination request,
// a closed terminal or Ctrl-\\ set a flag that the run polls after every
// chunk, so that it cleans up and reports; a second signal does the same.
// The file size limit's signal is ignored meanwhile, so that a
// write beyond the limit fails and is reported like any failed write.

#include <array>
#include <atomic>
#include <csignal>

namespace cli {

// The flag the signals set.
const std::atomic<bool>& Interrupted();

// Catches the signals while it lives. Without SA_RESTART, so that a pending
// question reads as unanswered.
class InterruptGuard {
  public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    static constexpr std::array<int, 4> kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    std::array<struct sigaction, 4> saved_{};
    struct sigaction savedFileSize_ {};
};

} // namespace cli
