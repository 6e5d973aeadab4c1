#include "Corvalune/base/NotificationCenter.hpp"

namespace corvalune::app {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

sigc::connection NotificationCenter::observe(const std::string& name, sigc::slot<void()> handler)
{
    return signals_[name].connect(std::move(handler));
}

void NotificationCenter::post(const std::string& name)
{
    auto found = signals_.find(name);
    if (found == signals_.end()) return;
    // sigc tolerates observers connecting or disconnecting while the signal is being emitted.
    found->second.emit();
}

} // namespace corvalune::app
