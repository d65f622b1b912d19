#include "platform/workahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using platform::WorkAhead;

namespace {

// Work that takes longer for some items than for others, so that workers
// finish out of order.
std::string Uneven(size_t index) {
    std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 5 * 200));
    return "item " + std::to_string(index);
}

} // namespace

// The taker gets every item's own result in its order, whatever the
// number of threads and the window.
TEST(WorkAhead, ResultsAreTakenInOrderForAnyNumberOfThreads) {
    for (unsigned threads : {1u, 2u, 5u}) {
        for (size_t window : {size_t{0}, size_t{1}, size_t{3}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, window " + std::to_string(window));
            std::atomic<size_t> worked{0};
            WorkAhead<std::string> ahead(
                40, threads,
                [&](size_t index) {
                    ++worked;
                    return Uneven(index);
                },
                window);
            for (size_t i = 0; i < 40; ++i) {
                EXPECT_EQ(ahead.Take(i), "item " + std::to_string(i));
            }
            EXPECT_EQ(worked.load(), 40u);
        }
    }
}

// Items may be passed over, and the work may end before every item is
// taken: the items beyond the window are never worked on.
TEST(WorkAhead, ItemsPassedOverOrLeftAreNotWaitedFor) {
    std::atomic<size_t> worked{0};
    {
        WorkAhead<std::string> ahead(
            1000, 3,
            [&](size_t index) {
                ++worked;
                return Uneven(index);
            },
            4);
        EXPECT_EQ(ahead.Take(2), "item 2");
        EXPECT_EQ(ahead.Take(9), "item 9");
    }
    EXPECT_LE(worked.load(), 10u + 4u); // up to the last taken, and the window
}
