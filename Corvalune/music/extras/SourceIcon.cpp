#include "Corvalune/music/extras/SourceIcon.hpp"

namespace corvalune::app {

SourceIcon& SourceIcon::shared()
{
    static SourceIcon icons(Workspace::desktop());
    return icons;
}

Glib::RefPtr<Gdk::Pixbuf> SourceIcon::image(const std::optional<MediaSource>& source)
{
    if (!source) return {};
    const std::string id = source->bundleIdentifier();
    if (id.empty()) return {};
    if (auto hit = cache_.find(id); hit != cache_.end()) return hit->second;
    if (misses_.count(id)) return {};
    const std::optional<std::string> path = workspace_->applicationPath(id);
    if (!path) {
        misses_.insert(id);
        return {};
    }
    Glib::RefPtr<Gdk::Pixbuf> icon = workspace_->iconForFile(*path, pixels);
    // An installed application without a readable icon is asked again next time, as the system may
    // still be writing it.
    if (icon) cache_[id] = icon;
    return icon;
}

} // namespace corvalune::app
