#pragma once
// The one form kit of the settings pages: a scrolling page of grouped sections (header, rows, footer)
// and guarded bindings between controls and settings. A binding copies the stored value into its control
// with the control's change handler blocked, so showing a page (GTK clamps and emits on every set) never
// writes; only a change made by the user writes, once, through the setting's own store.

#include "Corvalune/base/Published.hpp"
#include "Corvalune/widgets/SliderRule.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvalune::app {

// Copies a value into its control without letting the control's change handler run.
class GuardedBinding : public sigc::trackable {
public:
    explicit GuardedBinding(std::function<void()> copyIn) : copyIn_(std::move(copyIn)) {}
    // The control's handlers end with the binding: no control can reach a setting after it.
    ~GuardedBinding()
    {
        for (auto& connection : guarded_) connection.disconnect();
    }
    GuardedBinding(const GuardedBinding&) = delete;
    GuardedBinding& operator=(const GuardedBinding&) = delete;
    // The control's change handler, blocked while the binding copies in.
    void guard(sigc::connection userChange) { guarded_.push_back(userChange); }
    void sync();
    bool syncing() const { return syncing_; }
    // Copies in again whenever the setting changes (from this page or elsewhere).
    template <class T>
    void follow(Published<T>& property)
    {
        property.changed().connect(sigc::hide(sigc::mem_fun(*this, &GuardedBinding::sync)));
    }

private:
    std::function<void()> copyIn_;
    std::vector<sigc::connection> guarded_;
    bool syncing_ = false;
};

// A grouped section: an optional header, a list of rows, an optional footer.
class FormSection : public Gtk::Box {
public:
    FormSection(const std::string& header, const std::string& footer);

    // A row with a leading label (and symbol) and a trailing control; the label names the control for
    // assistive technologies.
    Gtk::ListBoxRow* addRow(const std::string& label, Gtk::Widget* control, const std::string& symbol = "");
    // A row holding one widget across its width.
    Gtk::ListBoxRow* addWidgetRow(Gtk::Widget* widget, bool activatable = false);
    void setFooter(const std::string& text);

    Gtk::ListBox& list() { return list_; }
    Gtk::Label& header() { return header_; }
    Gtk::Label& footer() { return footer_; }

private:
    Gtk::Label header_;
    Gtk::ListBox list_;
    Gtk::Label footer_;
};

// The bindings of one page or step, and the bound controls they make. They go before the widgets, so no
// control emitting while it is torn down reaches a setting.
class Bindings {
public:
    Bindings() = default;
    Bindings(const Bindings&) = delete;
    Bindings& operator=(const Bindings&) = delete;

    GuardedBinding& add(std::function<void()> copyIn);

    // A switch bound to a setting.
    Gtk::Switch* boundSwitch(Published<bool>& property);
    // A slider `width` wide with its value label, bound to a setting; values snap to the rule's steps. The
    // label shows the stored value through `label`; `name` names the slider for assistive technologies.
    Gtk::Box* boundSlider(Published<double>& property, SliderRule rule, std::function<std::string(double)> label,
                          const std::string& name, int width = 200);
    // Radio buttons (a vertical group) bound to a setting of an enumeration.
    template <class T>
    Gtk::Box* boundRadios(Published<T>& property, const std::vector<std::pair<T, std::string>>& choices);

private:
    std::vector<std::unique_ptr<GuardedBinding>> bindings_;
};

// A settings page: a scrolling column that starts with the page's header widget, then its sections.
class FormPage : public Gtk::ScrolledWindow {
    // Declared before the bindings, so the bindings are destroyed first.
    Gtk::Box column_;

public:
    FormPage();

    void addHeader(Gtk::Widget* header);
    FormSection& addSection(const std::string& header = "", const std::string& footer = "");
    Gtk::Box& column() { return column_; }

    Bindings bindings;
};

template <class T>
Gtk::Box* Bindings::boundRadios(Published<T>& property, const std::vector<std::pair<T, std::string>>& choices)
{
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    Gtk::RadioButton::Group group;
    std::vector<std::pair<T, Gtk::RadioButton*>> buttons;
    for (const auto& [value, title] : choices) {
        auto* button = Gtk::manage(new Gtk::RadioButton(group, title));
        box->pack_start(*button, Gtk::PACK_SHRINK);
        buttons.emplace_back(value, button);
    }
    auto& binding = add([&property, buttons] {
        for (const auto& [value, button] : buttons)
            if (property.get() == value) button->set_active(true);
    });
    for (const auto& [value, button] : buttons) {
        Gtk::RadioButton* radio = button;
        T chosen = value;
        binding.guard(radio->signal_toggled().connect([&property, radio, chosen] {
            if (radio->get_active()) property = chosen;
        }));
    }
    binding.follow(property);
    binding.sync();
    return box;
}

} // namespace corvalune::app
