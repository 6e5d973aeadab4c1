/*
 * Queues closures as one-shot GLib sources on the main loop. Each closure travels in a
 * heap-allocated Task: runOnce moves the closure out and runs it, and deleteTask frees the Task
 * when GLib drops the source, whether it ran or was cancelled.
 */
#include "Corvalune/music/lyrics/LyricsScheduler.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace corvalune::app {
namespace {

struct Task {
    std::function<void()> fn;
};

gboolean runOnce(gpointer data)
{
    auto* task = static_cast<Task*>(data);
    auto fn = std::move(task->fn);
    if (fn) fn();
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<Task*>(data); }

class GlibWork : public LyricsScheduler::Work {
public:
    explicit GlibWork(GSource* source) : source_(source) {}
    // Gives up only the reference from creation; the attached context holds its own, so letting go
    // of the Work does not cancel it.
    ~GlibWork() override { g_source_unref(source_); }
    // Destroying a source that already ran (or was destroyed) does nothing.
    void cancel() override { g_source_destroy(source_); }

private:
    GSource* source_;
};

class GlibLyricsScheduler : public LyricsScheduler {
public:
    void post(std::function<void()> fn) override
    {
        g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Task{std::move(fn)}, deleteTask);
    }

    std::shared_ptr<Work> after(double seconds, std::function<void()> fn) override
    {
        // NaN, infinite and negative delays become 0 and long ones stop at one day, so the cast to
        // guint stays in range; 0.25 gives 250 ms.
        const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000, 0.0, 86400000.0) : 0.0;
        GSource* source = g_timeout_source_new(static_cast<guint>(std::lround(ms)));
        g_source_set_callback(source, runOnce, new Task{std::move(fn)}, deleteTask);
        g_source_attach(source, nullptr);
        return std::make_shared<GlibWork>(source);
    }
};

} // namespace

std::shared_ptr<LyricsScheduler> LyricsScheduler::mainLoop()
{
    static const auto scheduler = std::make_shared<GlibLyricsScheduler>();
    return scheduler;
}

} // namespace corvalune::app
