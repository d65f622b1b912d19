#pragma once
// What work that runs in the background with progress and cancel (the
// ebook creation, the EPUB export) is given, and what it gives back: one
// control, read by the work on its own thread, and one outcome.

#include "platform/fileio.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace platform {

// The file being worked on (empty at 0 % and 100 %) and the percentage done.
using RunProgress = std::function<void(const std::string& file, int percent)>;

struct RunControl {
    // Set to true (from any thread) to stop the run at its next check.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the running thread as the work goes on.
    RunProgress progress;
    // Opens a file the run reads and returns its descriptor, or -1; called
    // on the run's reading threads (the EPUB export reads pages on several
    // at once). Empty means OpenRegularFile; tests replace it.
    std::function<int(const std::string& path)> openSource;
    // Threads that compress, or that read pages for an EPUB; 0 means one
    // per core.
    int threads = 0;
    // How many source files the archive writer keeps open from the pass
    // that totals their sizes until their turn, so that each is opened
    // once; -1: as many as the process may open. With 0 every file is
    // opened again at its turn, where tests hold or fail a run.
    int filesKeptOpen = -1;

    bool CancelRequested() const { return cancel != nullptr && cancel->load(); }
    void Report(const std::string& file, int percent) const {
        if (progress) {
            progress(file, percent);
        }
    }
    int OpenSource(const std::string& path) const {
        return openSource ? openSource(path) : OpenRegularFile(path);
    }
};

// How a run ended: done, cancelled at the user's request, or failed with a
// message for the user.
class RunOutcome {
  public:
    enum class End { done, cancelled, failed };

    // A run that has not ended counts as failed, without a message.
    RunOutcome() = default;

    static RunOutcome Done() { return RunOutcome(End::done, {}); }
    static RunOutcome Cancelled(std::string message) {
        return RunOutcome(End::cancelled, std::move(message));
    }
    static RunOutcome Failed(std::string message) {
        return RunOutcome(End::failed, std::move(message));
    }

    End Ended() const { return end_; }
    bool IsDone() const { return end_ == End::done; }
    bool IsCancelled() const { return end_ == End::cancelled; }
    bool IsFailed() const { return end_ == End::failed; }
    // Why the run did not finish; empty when it did.
    const std::string& Message() const { return message_; }

  private:
    RunOutcome(End end, std::string message) : end_(end), message_(std::move(message)) {}

    End end_ = End::failed;
    std::string message_;
};

} // namespace platform
