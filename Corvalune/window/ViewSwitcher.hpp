#pragma once
// A stack that shows one freshly built view at a time. The view it replaces is destroyed only on a later
// turn of the main loop, after any transition ends, so a handler of that view (a button that changed the
// navigation) never runs on a destroyed widget.

#include <gtkmm/stack.h>

namespace corvalune::app {

class ViewSwitcher : public Gtk::Stack {
public:
    ViewSwitcher(Gtk::StackTransitionType transition, unsigned durationMs);

    // Shows a managed widget in place of the current one.
    void show(Gtk::Widget* view);
    Gtk::Widget* current() const { return current_; }

private:
    void schedulePrune();
    void prune();

    Gtk::Widget* current_ = nullptr;
    unsigned serial_ = 0;
    bool pruneScheduled_ = false;
};

} // namespace corvalune::app
