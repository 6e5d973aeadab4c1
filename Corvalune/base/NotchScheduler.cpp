#include "Corvalune/base/NotchScheduler.hpp"

#include <glibmm/main.h>

#include <cmath>

namespace corvalune::app {

namespace {

class GlibWorkItem : public NotchWorkItem {
public:
    void cancel() override
    {
        cancelled = true;
        connection.disconnect();
    }
    bool isCancelled() const override { return cancelled; }

    sigc::connection connection;
    bool cancelled = false;
};

unsigned int toMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    return static_cast<unsigned int>(std::min(seconds * 1000.0 + 0.5, 86400000.0));
}

} // namespace

double GlibNotchScheduler::now() const { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

std::shared_ptr<NotchWorkItem> GlibNotchScheduler::after(double seconds, std::function<void()> fn)
{
    auto item = std::make_shared<GlibWorkItem>();
    // Like a dispatched work item, the task runs whether or not anybody keeps its handle; only cancel()
    // stops it. The timeout's slot holds the item until it fires or is disconnected.
    item->connection = Glib::signal_timeout().connect(
        [item, fn = std::move(fn)]() {
            if (!item->cancelled) {
                fn();
            }
            return false;
        },
        toMilliseconds(seconds));
    return item;
}

std::shared_ptr<NotchWorkItem> GlibNotchScheduler::every(double interval, std::function<void()> fn)
{
    auto item = std::make_shared<GlibWorkItem>();
    std::weak_ptr<GlibWorkItem> weak = item;
    // A repeating timer lives only while its holder keeps the handle.
    item->connection = Glib::signal_timeout().connect(
        [weak, fn = std::move(fn)]() {
            auto strong = weak.lock();
            if (!strong || strong->cancelled) {
                return false;
            }
            fn();
            return true;
        },
        std::max(1u, toMilliseconds(interval)));
    return item;
}

} // namespace corvalune::app
