#pragma once
// Creates the app window on the first present() and keeps it for the app's lifetime: closing only hides
// it. present() switches the app to the regular policy, orders the window front, then activates it (a
// turn of the main loop later when the policy had to change). Creating the controller builds no window.

#include "Corvalune/window/AppActivation.hpp"
#include "Corvalune/window/AppNavigation.hpp"

#include <functional>
#include <memory>

namespace corvalune::app {

class AppWindowController {
public:
    // What the controller does with its window.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void orderFront() = 0;
        virtual void makeKeyAndOrderFront() = 0;
    };
    using WindowFactory = std::function<std::unique_ptr<Window>(AppWindowController& controller)>;
    // Runs an action on a later turn of the main loop.
    using Defer = std::function<void(std::function<void()>)>;

    // The app's: a real window over the standard services.
    AppWindowController();
    AppWindowController(WindowFactory makeWindow, AppActivation& activation, Defer defer);
    ~AppWindowController();
    AppWindowController(const AppWindowController&) = delete;
    AppWindowController& operator=(const AppWindowController&) = delete;

    AppNavigation navigation;

    void present();
    // The window was closed: back to a tray app.
    void windowWillClose();

    Window* window() const { return window_.get(); }

private:
    WindowFactory makeWindow_;
    AppActivation& activation_;
    Defer defer_;
    std::unique_ptr<Window> window_;
    std::shared_ptr<AppWindowController*> alive_ = std::make_shared<AppWindowController*>(this);
};

} // namespace corvalune::app
