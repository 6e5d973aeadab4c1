/*
 * Provides two task queues: one that runs tasks on its own thread, and one that posts them to the
 * GLib main loop. In the first, callers insert into an ordered map under the mutex and signal the
 * worker, which sleeps until the earliest task is due and runs it unlocked. The map, flag and
 * condition live in a State held jointly by queue and worker, so a detached worker can still
 * finish.
 */
#include "Corvalune/music/media/SerialQueue.hpp"

#include <glib.h>
#include <pthread.h>

#include <future>

namespace corvalune::app {

SerialQueue::SerialQueue(std::string label) { thread_ = std::thread(&SerialQueue::run, state_, std::move(label)); }

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // A thread cannot join itself, so a queue destroyed by its own task detaches the worker
    // instead.
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
}

void SerialQueue::async(std::function<void()> task) { asyncAfter(0, std::move(task)); }

void SerialQueue::asyncAfter(double seconds, std::function<void()> task)
{
    auto due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        // The sequence number breaks ties: with equal due times, number 7 runs before number 8.
        state_->tasks.emplace(std::make_pair(due, state_->sequence++), std::move(task));
    }
    state_->wake.notify_all();
}

// The wrapper can capture by reference because this frame stays blocked until the promise is set.
// Tasks already due run first.
void SerialQueue::sync(const std::function<void()>& task)
{
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run(std::shared_ptr<State> state, std::string label)
{
    // Thread names are limited to 15 bytes.
    pthread_setname_np(pthread_self(), label.substr(label.size() > 15 ? label.size() - 15 : 0).c_str());
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->stopping) {
            // Dropped tasks are destroyed outside the lock: they may own the queue's owner.
            auto dropped = std::move(state->tasks);
            state->tasks.clear();
            // Unlocking by hand matters because the dropped tasks are destroyed at the return
            // below.
            lock.unlock();
            return;
        }
        if (state->tasks.empty()) {
            state->wake.wait(lock);
            continue;
        }
        auto first = state->tasks.begin();
        if (first->first.first > std::chrono::steady_clock::now()) {
            // An earlier task or a stop request also ends this wait. If the first task is due in 5
            // s and one due in 1 s arrives, the next round picks the new one.
            state->wake.wait_until(lock, first->first.first);
            continue;
        }
        auto task = std::move(first->second);
        state->tasks.erase(first);
        lock.unlock();
        task();
        // Captured objects are destroyed before the lock is retaken, since their destructors may
        // post to this queue and would deadlock on its mutex.
        task = nullptr;
        lock.lock();
    }
}

std::shared_ptr<TaskQueue> TaskQueue::serial(std::string label)
{
    return std::make_shared<SerialQueue>(std::move(label));
}

namespace {
class MainQueue final : public TaskQueue {
public:
    void async(std::function<void()> task) override
    {
        // Always later, also when called on the main thread itself.
        auto* heap = new std::function<void()>(std::move(task));
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::runOnce, heap, &MainQueue::destroy);
    }
    void asyncAfter(double seconds, std::function<void()> task) override
    {
        auto* heap = new std::function<void()>(std::move(task));
        // Rounds to the nearest millisecond: 0.0016 s gives 1.6 + 0.5, cut to 2.
        auto ms = seconds > 0 ? static_cast<guint>(seconds * 1000.0 + 0.5) : 0u;
        g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &MainQueue::runOnce, heap, &MainQueue::destroy);
    }

private:
    static gboolean runOnce(gpointer data)
    {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }
    // GLib calls this whenever the source goes away, so a task whose source is removed before
    // running is freed too.
    static void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }
};
} // namespace

std::shared_ptr<TaskQueue> TaskQueue::main()
{
    static const auto queue = std::make_shared<MainQueue>();
    return queue;
}

} // namespace corvalune::app
