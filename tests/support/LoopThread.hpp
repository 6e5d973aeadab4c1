#pragma once
// A thread with a GLib main context and loop of its own, for a stand-in service on a bus that must answer while
// the test's main thread waits for the reply. setUp runs on the thread before the loop, tearDown after it; the
// constructor returns once the loop runs, the destructor ends it and waits. Header-only.

#include <glib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace corvalune::test {

class LoopThread {
public:
    LoopThread(std::function<void()> setUp, std::function<void()> tearDown)
        : setUp_(std::move(setUp)), tearDown_(std::move(tearDown))
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock guard(lock_);
        ready_.wait(guard, [this] { return started_; });
    }
    ~LoopThread()
    {
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

private:
    void run()
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        setUp_();
        // Ready only once the loop runs: a quit that came before g_main_loop_run would be undone by it, and the
        // destructor would wait for this thread forever.
        GSource* running = g_idle_source_new();
        g_source_set_callback(
            running,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<LoopThread*>(data);
                {
                    std::lock_guard guard(self->lock_);
                    self->started_ = true;
                }
                self->ready_.notify_all();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(running, context);
        g_source_unref(running);
        g_main_loop_run(loop_);
        tearDown_();
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::function<void()> setUp_, tearDown_;
    std::mutex lock_;
    std::condition_variable ready_;
    bool started_ = false;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

} // namespace corvalune::test
