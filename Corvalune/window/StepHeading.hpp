#pragma once
// The title block of every onboarding step: a large bold title over a dimmed subtitle that wraps onto
// as many lines as it needs.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

namespace corvalune::app {

class StepHeading : public Gtk::Box {
public:
    StepHeading(const std::string& title, const std::string& subtitle);

    Gtk::Label& titleLabel() { return title_; }
    Gtk::Label& subtitleLabel() { return subtitle_; }

private:
    Gtk::Label title_;
    Gtk::Label subtitle_;
};

} // namespace corvalune::app
