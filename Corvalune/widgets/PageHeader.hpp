#pragma once
// The header that opens every settings page: the page's symbol on a tile of its tint, its title and its
// summary.

#include "Corvalune/widgets/AppPage.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace corvalune::app {

class PageHeader : public Gtk::Box {
public:
    explicit PageHeader(AppPage page);

    Gtk::Label& titleLabel() { return title_; }
    Gtk::Label& summaryLabel() { return summary_; }

private:
    Gtk::Box lines_;
    Gtk::Label title_;
    Gtk::Label summary_;
};

} // namespace corvalune::app
