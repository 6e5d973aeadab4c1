#pragma once
// The first onboarding step: the logo, the welcome heading and a card of the three things the app does.
// When the settings the user had could not be read, one line below says so and where they are kept.

#include "Corvalune/base/UserDefaults.hpp"

#include <gtkmm/box.h>

#include <optional>
#include <string>

namespace corvalune::app {

class WelcomeStep : public Gtk::Box {
public:
    explicit WelcomeStep(const std::optional<UserDefaults::Unread>& unreadSettings = std::nullopt);

    // "Your earlier settings could not be read; they are kept in <path>." (the home folder as "~").
    static std::string unreadNote(const UserDefaults::Unread& unread, const std::string& home);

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
