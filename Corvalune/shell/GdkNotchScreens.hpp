#pragma once
// The screens and the pointer as GDK reports them, converted to the island's y-up points. X11 screens
// have no camera housing: no inset and no auxiliary areas, so every screen takes the simulated notch. A panel
// that reserves the top of a monitor's work area (GNOME's top bar) is reported, so the island hangs below it.
// A Wayland client sees the pointer only over its own surfaces: there the pointer is the island's own
// record, or a watching surface's over a place the controller asked to watch.

#include "Corvalune/shell/NotchPanelPort.hpp"

#include <gdkmm/display.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace Gtk {
class Window;
} // namespace Gtk

namespace corvalune::app {

class GdkNotchScreens : public NotchScreenSource {
public:
    explicit GdkNotchScreens(Glib::RefPtr<Gdk::Display> display = Gdk::Display::get_default());
    ~GdkNotchScreens() override;

    NotchScreenList screens() override;
    Point pointerLocation() override;
    // On a layer-shell display: an invisible, input-only layer surface over each place.
    void watchPointerAt(const std::vector<Rect>& places) override;

private:
    void dropWatches();
    std::vector<std::array<int, 4>> monitorGeometry() const;
    void noticeMonitorChanges();
    void reportWatchedPointer();
    void watchMonitors();

    Glib::RefPtr<Gdk::Display> display_;
    std::vector<Rect> watched_;
    std::vector<std::array<int, 4>> knownGeometry_;
    std::vector<std::unique_ptr<Gtk::Window>> watches_;
    // Where a watching surface last saw the pointer (global, y up); none while it is over none of them.
    std::optional<Point> watchedPointer_;
    std::vector<sigc::connection> connections_;
    std::vector<sigc::connection> monitorConnections_;
    sigc::connection watchedReport_;
    sigc::connection monitorCheck_;
    GdkWindow* root_ = nullptr;
};

} // namespace corvalune::app
