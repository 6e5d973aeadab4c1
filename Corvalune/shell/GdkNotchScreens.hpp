#pragma once
// The screens and the pointer as GDK reports them, converted to the island's y-up points. X11 screens
// have no camera housing: no inset and no auxiliary areas, so every screen takes the simulated notch. A panel
// that reserves the top of a monitor's work area (GNOME's top bar) is reported, so the island hangs below it.

#include "Corvalune/shell/NotchPanelPort.hpp"

#include <gdkmm/display.h>

#include <vector>

namespace corvalune::app {

class GdkNotchScreens : public NotchScreenSource {
public:
    explicit GdkNotchScreens(Glib::RefPtr<Gdk::Display> display = Gdk::Display::get_default());
    ~GdkNotchScreens() override;

    NotchScreenList screens() override;
    Point pointerLocation() override;

private:
    Glib::RefPtr<Gdk::Display> display_;
    std::vector<sigc::connection> connections_;
    GdkWindow* root_ = nullptr;
};

} // namespace corvalune::app
