/*
 * Turns the model's state into widgets. A click asks the model for the button's current action;
 * run() then finishes or moves the model, and after a real move showStep() builds the new step and
 * brings the footer up to date. The model must move first, since content and footer are both read
 * from it.
 */
#include "Corvalune/window/OnboardingView.hpp"

#include "Corvalune/window/WelcomeStep.hpp"
#include "Corvalune/window/WindowServices.hpp"

#include <gdk/gdkkeysyms.h>

namespace corvalune::app {

OnboardingView::OnboardingView(std::optional<std::vector<Step>> only, std::function<void()> onFinish,
                               WindowServices& services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), model_(std::move(only)), onFinish_(std::move(onFinish)),
      services_(services), stepColumn_(Gtk::ORIENTATION_VERTICAL), steps_(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT, 280),
      buttons_(Gtk::ORIENTATION_HORIZONTAL)
{
    // The step area: at most 520 wide, centred, as tall as the window allows.
    stepColumn_.set_size_request(520, -1);
    stepColumn_.set_halign(Gtk::ALIGN_CENTER);
    stepColumn_.set_vexpand(true);
    steps_.set_vexpand(true);
    stepColumn_.pack_start(steps_, Gtk::PACK_EXPAND_WIDGET);
    pack_start(stepColumn_, Gtk::PACK_EXPAND_WIDGET);
    pack_start(divider_, Gtk::PACK_SHRINK);

    left_.get_style_context()->add_class("cv-large");
    right_.get_style_context()->add_class("cv-prominent");
    right_.set_can_default(true);
    buttons_.pack_start(left_, Gtk::PACK_SHRINK);
    buttons_.pack_end(right_, Gtk::PACK_SHRINK);
    footer_.add(buttons_);
    // The dots lie above the button row instead of in it, so the width of the labels doesn't shift
    // them. Pass-through lets clicks reach the buttons beneath.
    footer_.add_overlay(dots_);
    footer_.set_overlay_pass_through(dots_, true);
    buttons_.set_margin_start(24);
    buttons_.set_margin_end(24);
    buttons_.set_margin_top(16);
    buttons_.set_margin_bottom(16);
    pack_start(footer_, Gtk::PACK_SHRINK);

    // The action is looked up at click time, because the same button finishes on one step and
    // moves on another.
    left_.signal_clicked().connect([this] { run(model_.leftAction()); });
    right_.signal_clicked().connect([this] { run(model_.rightAction()); });
    // A widget can become a window's default only once it is inside one, which is not yet so in
    // the constructor.
    right_.signal_realize().connect([this] { right_.grab_default(); });

    showStep();
}

bool OnboardingView::handleKey(const GdkEventKey& event)
{
    if (event.keyval != GDK_KEY_Return && event.keyval != GDK_KEY_KP_Enter && event.keyval != GDK_KEY_ISO_Enter)
        return false;
    // An insensitive button is not pressed, but the key still counts as used.
    if (right_.is_sensitive()) right_.clicked();
    return true;
}

void OnboardingView::run(OnboardingModel::Action action)
{
    switch (action) {
    case OnboardingModel::Action::finish:
        // Leaving is up to the callback; the view itself neither closes nor changes step.
        if (onFinish_) onFinish_();
        return;
    case OnboardingModel::Action::back:
        if (model_.move(-1)) showStep();
        return;
    case OnboardingModel::Action::forward:
        if (model_.move(1)) showStep();
        return;
    }
}

void OnboardingView::showStep()
{
    steps_.show(content(model_.step()));
    updateFooter();
}

void OnboardingView::updateFooter()
{
    left_.set_label(model_.leftTitle());
    auto style = left_.get_style_context();
    // The button outlives the step, so each branch undoes what the other one set.
    if (model_.isFirst()) {
        left_.set_relief(Gtk::RELIEF_NONE);
        style->add_class("cv-link");
    } else {
        left_.set_relief(Gtk::RELIEF_NORMAL);
        style->remove_class("cv-link");
    }
    right_.set_label(model_.rightTitle());
    dots_.set(model_.dotCount(), model_.dotIndex());
}

Gtk::Widget* OnboardingView::content(Step step)
{
    switch (step) {
    case Step::welcome: return Gtk::manage(new WelcomeStep(services_.standardDefaults.unreadAtLoad()));
    case Step::players:
    case Step::browser:
    case Step::howItWorks:
    case Step::terminal:
    case Step::phone:
        // release() gives up the pointer's ownership and manage() passes it to the future
        // container. A null result ends at the empty box below.
        if (auto view = services_.plugins.buildStep(step)) return Gtk::manage(view.release());
        break;
    }
    return Gtk::manage(new Gtk::Box);
}

} // namespace corvalune::app
