#include "Corvalune/base/MainQueue.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace corvalune::app {

struct GlibMainQueue::State {
    GMainContext* context = nullptr;
    std::mutex lock;
    std::deque<std::function<void()>> items;
    bool scheduled = false;
    ~State()
    {
        if (context) g_main_context_unref(context);
    }
};

namespace {

using StatePtr = std::shared_ptr<GlibMainQueue::State>;

gboolean runBatch(gpointer data)
{
    auto& state = *static_cast<StatePtr*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(state->lock);
        batch.swap(state->items);
        state->scheduled = false;
    }
    for (auto& work : batch) work();
    return G_SOURCE_REMOVE;
}

void freeState(gpointer data) { delete static_cast<StatePtr*>(data); }

class GlibTimer : public MainTimer {
public:
    GlibTimer(GMainContext* context, std::chrono::milliseconds interval, std::function<void()> tick)
    {
        auto count = interval.count();
        // Whole seconds go on GLib's second-granular clock, which batches wake-ups across the process.
        source_ = count % 1000 == 0 ? g_timeout_source_new_seconds(static_cast<guint>(count / 1000))
                                    : g_timeout_source_new(static_cast<guint>(count));
        auto* callback = new std::function<void()>(std::move(tick));
        g_source_set_callback(
            source_,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_CONTINUE;
            },
            callback, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source_, context);
    }
    ~GlibTimer() override { cancel(); }
    void cancel() override
    {
        if (!source_) return;
        g_source_destroy(source_);
        g_source_unref(source_);
        source_ = nullptr;
    }

private:
    GSource* source_ = nullptr;
};

} // namespace

std::shared_ptr<MainQueue> MainQueue::main()
{
    static auto* queue = new std::shared_ptr<MainQueue>(std::make_shared<GlibMainQueue>());
    return *queue;
}

GlibMainQueue::GlibMainQueue(GMainContext* context) : state_(std::make_shared<State>())
{
    state_->context = context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default());
}

GlibMainQueue::~GlibMainQueue()
{
    // Pending batches keep the state alive; the context reference goes with the last of them.
    std::lock_guard guard(state_->lock);
    state_->items.clear();
}

void GlibMainQueue::post(std::function<void()> work)
{
    std::lock_guard guard(state_->lock);
    state_->items.push_back(std::move(work));
    if (state_->scheduled) return;
    state_->scheduled = true;
    // Made under the lock the batch takes first, so the thread checker sees the main thread take over what
    // a posting thread made, however soon that thread ends (GLib's own locking is invisible to it).
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runBatch, new StatePtr(state_), freeState);
    g_source_attach(source, state_->context);
    g_source_unref(source);
}

std::unique_ptr<MainTimer> GlibMainQueue::repeating(std::chrono::milliseconds interval, std::function<void()> tick)
{
    return std::make_unique<GlibTimer>(state_->context, interval, std::move(tick));
}

} // namespace corvalune::app
