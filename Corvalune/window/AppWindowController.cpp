/*
 * Runs the window through two moments: present() builds it if needed and shows it,
 * windowWillClose() puts the app back to the accessory policy. After such a close the next
 * present() therefore finds the policy changed and activates through defer_ instead of directly.
 * The deferred action and the destructor share the alive_ cell.
 */
#include "Corvalune/window/AppWindowController.hpp"

#include "Corvalune/window/AppWindow.hpp"
#include "Corvalune/window/WindowServices.hpp"

#include <glibmm/main.h>

namespace corvalune::app {

AppWindowController::AppWindowController()
    : AppWindowController(
          [](AppWindowController& controller) -> std::unique_ptr<Window> {
              return std::make_unique<AppWindow>(controller, WindowServices::standard());
          },
          AppActivation::shared(), [](std::function<void()> action) { Glib::signal_idle().connect_once(action); })
{}

AppWindowController::AppWindowController(WindowFactory makeWindow, AppActivation& activation, Defer defer)
    : makeWindow_(std::move(makeWindow)), activation_(activation), defer_(std::move(defer))
{}

// An action still queued, or one already holding the cell, then finds null instead of a dead
// controller.
AppWindowController::~AppWindowController() { *alive_ = nullptr; }

void AppWindowController::present()
{
    if (!window_) window_ = makeWindow_(*this);
    bool policyChanged = false;
    if (activation_.policy() != AppActivation::Policy::regular) {
        activation_.setPolicy(AppActivation::Policy::regular);
        policyChanged = true;
    }
    window_->orderFront();
    if (!policyChanged) {
        window_->makeKeyAndOrderFront();
        return;
    }
    // Captured weakly, so a pending activation does not keep the cell alive.
    std::weak_ptr<AppWindowController*> self = alive_;
    defer_([self] {
        auto alive = self.lock();
        if (alive && *alive && (*alive)->window_) (*alive)->window_->makeKeyAndOrderFront();
    });
}

void AppWindowController::windowWillClose() { activation_.setPolicy(AppActivation::Policy::accessory); }

} // namespace corvalune::app
