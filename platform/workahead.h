#pragma once
// Work on the items of a sequence, done on several threads a window of items
// ahead of one taker that takes the results in order. What the taker does
// with them, and so what it makes, is the same for any number of threads;
// with one thread each item is worked on when it is taken.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

template <typename Result> class WorkAhead {
  public:
    // work(index) gives the result of an item and must not throw; it runs
    // on several threads at once. The window is the most items worked on
    // ahead of the last one taken (0: four for each thread), whose results
    // are held until they are taken.
    WorkAhead(size_t count, unsigned threads, std::function<Result(size_t)> work, size_t window = 0)
        : work_(std::move(work)), slots_(count),
          window_(window > 0 ? window : std::max(1u, threads) * size_t{4}) {
        for (unsigned i = 0; threads > 1 && i < threads; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    // Waits for the items under way; the rest are not worked on.
    ~WorkAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wanted_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // The result of the item at index, once; the items before it are not
    // taken after it.
    Result Take(size_t index) {
        if (workers_.empty()) {
            return work_(index);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        taken_ = std::max(taken_, index + 1);
        wanted_.notify_all();
        ready_.wait(lock, [&] { return slots_[index].has_value(); });
        Result result = std::move(*slots_[index]);
        slots_[index].reset();
        return result;
    }

  private:
    void Work() {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wanted_.wait(lock, [&] {
                    return stop_ || (next_ < slots_.size() && next_ < taken_ + window_);
                });
                if (stop_) {
                    return;
                }
                index = next_++;
            }
            Result result = work_(index);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[index] = std::move(result);
            }
            ready_.notify_all();
        }
    }

    std::function<Result(size_t)> work_;
    std::vector<std::optional<Result>> slots_;
    size_t window_;
    size_t next_ = 0;  // the next item a worker takes up
    size_t taken_ = 0; // the items before this one are taken
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable wanted_; // a worker may take up another item
    std::condition_variable ready_;  // an item's result is there
    std::vector<std::thread> workers_;
};

// The threads that RunControl::threads asks for: 0 means one per core.
inline unsigned ThreadsFor(int asked) {
    if (asked > 0) {
        return static_cast<unsigned>(asked);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace platform
