#pragma once
// The app's one ordinary window: 840 × 660, centred (or where the user left it last time), titled
// "Corvalune Terminal". Closing hides it; the same window comes back on the next present().

#include "Corvalune/window/AppRootView.hpp"
#include "Corvalune/window/AppWindowController.hpp"
#include "Corvalune/window/WindowFrame.hpp"

#include <gtkmm/window.h>

#include <optional>

namespace corvalune::app {

struct WindowServices;

class AppWindow : public Gtk::Window, public AppWindowController::Window {
public:
    static constexpr const char* title = "Corvalune Terminal";
    static constexpr const char* iconName = "com.velmor.corvalune.Terminal";

    AppWindow(AppWindowController& controller, WindowServices& services);
    ~AppWindow() override;

    void orderFront() override;
    void makeKeyAndOrderFront() override;

    AppRootView& root() { return root_; }
    // The app window while it is on screen, for the dialogs that belong to it; none otherwise.
    static Gtk::Window* shown();
    // The frame as it would be saved now.
    FrameRect frame();

protected:
    bool on_delete_event(GdkEventAny* event) override;
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_configure_event(GdkEventConfigure* event) override;
    bool on_unmap_event(GdkEventAny* event) override;
    bool on_map_event(GdkEventAny* event) override;
    bool on_focus_in_event(GdkEventFocus* event) override;

private:
    void presentWithServerTime();
    void setIcon();
    void restoreFrame();
    void saveFrame();

    AppWindowController& controller_;
    WindowServices& services_;
    AppRootView root_;
    std::optional<FrameRect> savedFrame_;
    bool onScreen_ = false; // from the map event until the unmap event
    sigc::connection saveTimer_;
    // A present waiting for the window to be mapped.
    bool presentOnMap_ = false;
    // Raised once more when the focus arrives: mutter may still stack a window it has just mapped under
    // the one that had the focus, after it has granted the activation.
    bool raiseOnFocus_ = false;
};

} // namespace corvalune::app
