/*
 * Swaps views by adding the new one, making it visible and leaving the old one in the stack until
 * an idle callback removes it. Both show and the end of a transition schedule that callback, so a
 * prune that finds a transition running can simply return.
 */
#include "Corvalune/window/ViewSwitcher.hpp"

#include <glibmm/main.h>

#include <string>

namespace corvalune::app {

ViewSwitcher::ViewSwitcher(Gtk::StackTransitionType transition, unsigned durationMs)
{
    set_transition_type(transition);
    set_transition_duration(durationMs);
    property_transition_running().signal_changed().connect([this] {
        if (!get_transition_running()) schedulePrune();
    });
}

void ViewSwitcher::show(Gtk::Widget* view)
{
    // GtkStack does not switch to a hidden child, so the view is shown before it is made the
    // visible one.
    view->show_all();
    // The replaced view is still a child here, and child names must be unique within a stack,
    // hence the serial.
    add(*view, "view" + std::to_string(++serial_));
    set_visible_child(*view);
    current_ = view;
    schedulePrune();
}

void ViewSwitcher::schedulePrune()
{
    if (pruneScheduled_) return;
    pruneScheduled_ = true;
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &ViewSwitcher::prune));
}

void ViewSwitcher::prune()
{
    pruneScheduled_ = false;
    if (get_transition_running()) return; // pruned when the transition ends
    for (Gtk::Widget* child : get_children())
        if (child != current_) remove(*child);
}

} // namespace corvalune::app
