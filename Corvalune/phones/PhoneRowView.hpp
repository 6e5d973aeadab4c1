#pragma once
// One row of the Phone section, drawn from its description and updated in place when the description
// changes, so a focused button keeps the focus while the countdown runs.

#include "Corvalune/phones/PhoneRows.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>

#include <functional>

namespace corvalune::app {

class PhoneRowView : public Gtk::ListBoxRow {
public:
    explicit PhoneRowView(std::function<void(const PhoneRows::Row&)> onAction);

    void apply(const PhoneRows::Row& row);
    const PhoneRows::Row& row() const { return row_; }

    Gtk::Label& title() { return title_; }
    Gtk::Label& subtitle() { return subtitle_; }
    Gtk::Label& value() { return value_; }
    Gtk::Button& button() { return button_; }

private:
    PhoneRows::Row row_;
    std::function<void(const PhoneRows::Row&)> onAction_;
    Gtk::Box line_;
    Gtk::Box texts_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Label value_;
    Gtk::Button button_;
};

} // namespace corvalune::app
