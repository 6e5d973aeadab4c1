#pragma once
// The hot key as GNOME's own custom keyboard shortcut "Corvalune Terminal" (Ctrl+Space runs
// `corvalune-terminal --toggle`), for GNOME on Wayland, where no X key grab reaches native windows and the
// shell offers no global shortcuts portal. It lives in GNOME's settings beside the user's own shortcuts,
// which it never touches, and stays there while the hot key is on, also while the app is not running.

#include <memory>
#include <string>
#include <vector>

namespace corvalune::app {

class GnomeShortcut {
public:
    // Where GNOME keeps custom shortcuts: a list of settings paths, and three texts under each path.
    class Store {
    public:
        virtual ~Store() = default;
        virtual std::vector<std::string> paths() = 0;
        virtual void setPaths(const std::vector<std::string>& paths) = 0;
        virtual std::string value(const std::string& path, const std::string& key) = 0;
        virtual void setValue(const std::string& path, const std::string& key, const std::string& value) = 0;
        virtual void reset(const std::string& path, const std::string& key) = 0;
    };

    static constexpr const char* path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                                        "corvalune-terminal/";
    static constexpr const char* name = "Corvalune Terminal";
    static constexpr const char* binding = "<Control>space";

    // GNOME's settings, when this is a GNOME session and its schemas are installed; else none.
    static std::unique_ptr<Store> gnomeSettings();

    // The command line the shortcut runs: the program, quoted for GNOME's parser, and --toggle.
    static std::string command(const std::string& program);
    // Puts the shortcut in place (once in the list; name, command and key as given).
    static void install(Store& store, const std::string& program);
    // Takes it out again; other shortcuts stay as they are.
    static void remove(Store& store);
    static bool isInstalled(Store& store);
};

} // namespace corvalune::app
