// The engine's own queues: order, delays, a queue whose last owner lets go inside one of its tasks, and the
// main queue never running a task inside the call that queued it.

#include "Corvalune/music/media/SerialQueue.hpp"

#include "tests/support/MainLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace corvalune::app {
namespace {

TEST(SerialQueue, RunsInOrderOfDueTimeThenSubmission)
{
    SerialQueue queue("test.order");
    std::mutex mutex;
    std::vector<int> seen;
    std::promise<void> done;
    auto record = [&](int n) {
        std::lock_guard lock(mutex);
        seen.push_back(n);
    };
    queue.asyncAfter(0.2, [&] {
        record(3);
        done.set_value();
    });
    queue.async([&] { record(1); });
    queue.async([&] { record(2); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    int value = 0;
    queue.sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST(SerialQueue, LastOwnerLettingGoInsideATask)
{
    std::atomic<bool> finished{false};
    std::promise<void> released;
    auto queue = std::make_shared<SerialQueue>("test.release");
    queue->async([held = queue, wait = released.get_future().share(), &finished]() mutable {
        wait.wait(); // until the test has let go: this task then holds the last reference
        held.reset(); // destroys the queue on its own thread
        finished = true;
    });
    queue.reset();
    released.set_value();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(finished);
}

TEST(MainQueue, NeverRunsInsideTheCallThatQueuedIt)
{
    bool ran = false;
    TaskQueue::main()->async([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(corvalune::test::spinUntil([&] { return ran; }));
    bool later = false;
    TaskQueue::main()->asyncAfter(0.05, [&] { later = true; });
    EXPECT_FALSE(later);
    EXPECT_TRUE(corvalune::test::spinUntil([&] { return later; }));
}

} // namespace
} // namespace corvalune::app
