#pragma once
// Starting the app at login, as an XDG autostart entry ($XDG_CONFIG_HOME/autostart). Only an installed
// app registers: one whose executable sits in <prefix>/bin with the daemon helper in
// <prefix>/libexec/corvalune-terminal and its desktop entry in <prefix>/share/applications, so the entry
// points at something that keeps working. A build's staged tree has no desktop entry.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

class LaunchAtLogin {
public:
    static constexpr const char* entryName = "com.velmor.corvalune.Terminal.desktop";

    // True when the app's login-item state now matches enabled.
    static bool setEnabled(bool enabled);

    // The same with every place given: the app's executable, the user's config folder and the system's
    // config folders ($XDG_CONFIG_DIRS).
    static bool setEnabled(bool enabled, const std::filesystem::path& executable,
                           const std::filesystem::path& configHome,
                           const std::vector<std::filesystem::path>& configDirs);

    // Whether an entry would start the app at login now.
    static bool isEnabled(const std::filesystem::path& executable, const std::filesystem::path& configHome,
                          const std::vector<std::filesystem::path>& configDirs);

    // The Exec= value that runs exactly this path: quoted, with the quoting and string escapes of desktop
    // entries and every % doubled. None for a path a desktop entry cannot carry (a control character).
    static std::optional<std::string> execValue(const std::filesystem::path& executable);

    // Whether an executable sits in an installed prefix, which registering requires.
    static bool isPackaged(const std::filesystem::path& executable);
    // What runs the app: the front in bin/ for the app in the helper folder; empty when it cannot be found.
    static std::filesystem::path executable();

    static std::filesystem::path configHome();
    static std::vector<std::filesystem::path> configDirs();
};

} // namespace corvalune::app
