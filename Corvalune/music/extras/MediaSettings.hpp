#pragma once
// The Media page: which players the now-playing engine may read and control, the browser bridge's port
// and extension link, the Accessibility status the system player needs, and the media-key fallback.
// Every control writes its setting directly; the players read the switches at each poll and command.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/music/media/AccessibilityTrust.hpp"
#include "Corvalune/widgets/FormKit.hpp"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

class MediaSettings : public FormPage {
public:
    // What the status buttons do; either may be empty.
    struct Actions {
        std::function<void()> openAccessibilitySettings;
        std::function<void()> revealApp;
        std::function<void()> openExtensionPage;
    };

    MediaSettings(Preferences& preferences, std::shared_ptr<AccessibilityTrust> permission, Actions actions = {});
    ~MediaSettings() override;

    // A whole number as typed in the port field, digits only after an optional minus; none otherwise.
    static std::optional<std::int64_t> parsePort(const std::string& text);
    // Text with the parts between double asterisks in bold, the rest escaped, as Pango markup.
    static std::string boldMarkup(const std::string& text);

    Gtk::Entry& portField() { return port_; }
    // Checks the permission again (the page does so each time it comes on screen).
    void refreshPermission();

private:
    void showWhile(Gtk::Widget& widget, bool shown);
    void updateVisibility();

    Preferences& preferences_;
    std::shared_ptr<AccessibilityTrust> permission_;
    Actions actions_;
    Gtk::Entry port_;
    Gtk::ListBoxRow* portRow_ = nullptr;
    Gtk::ListBoxRow* extensionRow_ = nullptr;
    Gtk::Label* chromeHint_ = nullptr;
    Gtk::Box* status_ = nullptr;
    Gtk::Box* granted_ = nullptr;
    Gtk::Box* missing_ = nullptr;
    sigc::connection mapped_;
};

} // namespace corvalune::app
