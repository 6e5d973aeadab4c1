#pragma once
// The private world a GUI test starts the app in: its own HOME and XDG folders under `root`, the test's display
// and session bus, no system bus, and the sanitizer settings of the run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace corvalune::test {

inline std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The folders the environment below names.
inline void makeAppFolders(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    for (const char* sub : {"home", "config", "data", "cache", "runtime"}) fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all);
}

// The settings of a user who has seen the welcome and what's-new steps: the app opens no window of its own
// at launch, so the test's keys go where the test sends them. Returns what was written.
inline std::string writeReturningUserSettings(const std::filesystem::path& root)
{
    const std::string settings = R"({"hasCompletedFirstRun": true, "onboarding.terminalStepsShown": true})";
    std::filesystem::create_directories(root / "config" / "corvalune-terminal");
    std::ofstream(root / "config" / "corvalune-terminal" / "settings.json") << settings;
    return settings;
}

// The app's environment under `root` (see makeAppFolders); callers add entries of their own.
inline std::map<std::string, std::string> appEnvironment(const std::filesystem::path& root)
{
    std::map<std::string, std::string> values{
        {"HOME", (root / "home").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"DISPLAY", env("DISPLAY")},
        {"DBUS_SESSION_BUS_ADDRESS", env("DBUS_SESSION_BUS_ADDRESS")},
        // No system bus: logind is absent here.
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root / "no-system-bus").string()},
        {"PATH", "/usr/bin:/bin"},
        {"CORVALUNE_VERBOSE", ""},
        {"NO_AT_BRIDGE", "1"},
    };
    for (const char* name : {"XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "G_DEBUG"})
        if (!env(name).empty()) values[name] = env(name);
    return values;
}

} // namespace corvalune::test
