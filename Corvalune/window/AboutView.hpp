#pragma once
// The About page: the app's name, tagline and version, links to the maker's help and privacy pages, and
// the button that runs the onboarding again (settings are kept).

#include "Corvalune/widgets/FormKit.hpp"

#include <string>

namespace corvalune::app {

class AppNavigation;

class AboutView : public FormPage {
public:
    explicit AboutView(AppNavigation& navigation);

    // "Version 1.4 (27)".
    static std::string versionText(const std::string& version, const std::string& build);

    // A plain row-wide button: title and symbol, space, a small arrow; opens the address.
    static Gtk::Widget* linkRow(const std::string& title, const std::string& symbol, const std::string& url);
};

} // namespace corvalune::app
