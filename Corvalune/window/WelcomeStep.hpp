#pragma once
// The first onboarding step: the logo, the welcome heading and a card of the three things the app does.

#include <gtkmm/box.h>

#include <string>

namespace corvalune::app {

class WelcomeStep : public Gtk::Box {
public:
    WelcomeStep();

    struct Feature {
        const char* symbol;
        const char* title;
        const char* text;
    };
    static const Feature features[3];

    // A feature row: the symbol in violet in a 24-wide box, then the title over its text.
    static Gtk::Widget* feature(const std::string& symbol, const std::string& title, const std::string& text);
};

} // namespace corvalune::app
