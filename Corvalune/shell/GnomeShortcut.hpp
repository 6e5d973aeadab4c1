#pragma once
// The hot key as GNOME's own custom keyboard shortcut "Corvalune Terminal" (Ctrl+Space runs
// `corvalune-terminal --toggle`), for GNOME on Wayland, where no X key grab reaches native windows and the
// shell offers no global shortcuts portal. It lives in GNOME's settings beside the user's own shortcuts,
// which it never touches, and stays there while the hot key is on, also while the app is not running. Once
// there it is the user's as much as ours: a key or name they gave it stays, and the app reads the key back
// to say which one opens the island. A shortcut of the user's own that has the key already is reported,
// never bound over, and a list of shortcuts that is not a list of paths is never written.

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
        // Whether the list, as stored, is a list of paths (or not set): a value of another type reads as an
        // empty list, and writing one would replace it.
        virtual bool pathsAreAList() { return true; }
    };

    // What putting the shortcut in place found.
    struct Installed {
        enum class Kind {
            bound, // in the list, with `key`
            conflict, // another shortcut has that key: ours was not added (or is left as it is)
            refused, // the list is not a list of paths: nothing written
        };
        Kind kind = Kind::bound;
        // Our entry's name and key as GNOME keeps them (the user may have changed both), and the key as text
        // ("Ctrl+Space", "Super+T"; empty when it has none).
        std::string name;
        std::string binding;
        std::string keyLabel;
        // With a conflict: the name of the user's shortcut that has the key.
        std::string otherName;
    };

    static constexpr const char* path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
                                        "corvalune-terminal/";
    static constexpr const char* name = "Corvalune Terminal";
    static constexpr const char* binding = "<Control>space";

    // GNOME's settings, when this is a GNOME session and its schemas are installed; else none.
    static std::unique_ptr<Store> gnomeSettings();

    // The command line the shortcut runs: the program, quoted for GNOME's parser, and --toggle.
    static std::string command(const std::string& program);
    // Puts the shortcut in place: once in the list, with our name, command and key when it is new; when it is
    // there already only its command follows the program, and the name and key stay as they are.
    static Installed install(Store& store, const std::string& program);
    // A GNOME accelerator ("<Control>space") as people read it ("Ctrl+Space"); empty for none or one GTK
    // cannot read.
    static std::string keyLabel(const std::string& accelerator);
    // Takes it out again (only when the hot key is switched off); other shortcuts stay as they are.
    static void remove(Store& store);
    static bool isInstalled(Store& store);
};

} // namespace corvalune::app
