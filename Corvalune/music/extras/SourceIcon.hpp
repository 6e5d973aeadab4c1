#pragma once
// The playing application's icon, found through the desktop by its identifier and kept for the life of
// the process; an identifier with no installed application is looked up once. Main thread only.

#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/music/media/Workspace.hpp"

#include <gdkmm/pixbuf.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace corvalune::app {

class SourceIcon {
public:
    static constexpr int pixels = 36; // drawn at 18 points, sharp at twice that

    explicit SourceIcon(std::shared_ptr<Workspace> workspace) : workspace_(std::move(workspace)) {}
    // The desktop's.
    static SourceIcon& shared();

    Glib::RefPtr<Gdk::Pixbuf> image(const std::optional<MediaSource>& source);

private:
    std::shared_ptr<Workspace> workspace_;
    std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> cache_;
    std::set<std::string> misses_;
};

} // namespace corvalune::app
