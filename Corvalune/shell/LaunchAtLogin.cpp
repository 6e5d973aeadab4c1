#include "Corvalune/shell/LaunchAtLogin.hpp"

#include "platform/AppLocation.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Log.hpp"
#include "platform/UserFolders.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace corvalune::app {
namespace {

namespace fs = std::filesystem;

// The keys of the [Desktop Entry] group of a file; empty when it cannot be read.
std::map<std::string, std::string> readEntry(const fs::path& file)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        auto trim = [](std::string s) {
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
            std::size_t start = s.find_first_not_of(" \t");
            return start == std::string::npos ? std::string() : s.substr(start);
        };
        keys[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
    }
    return keys;
}

// Whether an autostart file would start something at login.
bool startsAtLogin(const fs::path& file)
{
    std::error_code error;
    if (!fs::exists(file, error)) return false;
    auto keys = readEntry(file);
    return keys["Hidden"] != "true" && keys["X-GNOME-Autostart-enabled"] != "false";
}

bool writeFile(const fs::path& file, const std::string& text)
{
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) {
        errno = error.value();
        return false;
    }
    error = writeFileAtomically(file, text, 0644);
    errno = error.value();
    return !error;
}

std::optional<fs::path> systemEntry(const std::vector<fs::path>& configDirs)
{
    for (const auto& dir : configDirs) {
        auto candidate = dir / "autostart" / LaunchAtLogin::entryName;
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

bool fail(const char* operation, const std::string& description)
{
    Log::error(std::string("Launch at login ") + operation + " failed: " + description);
    return false;
}

} // namespace

std::optional<std::string> LaunchAtLogin::execValue(const fs::path& executable)
{
    const std::string path = executable.string();
    std::string quoted = "\"";
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        // Inside double quotes ", `, $ and \ take a backslash, and every backslash is then escaped again
        // at the string level: a quote becomes \\" in the file, a backslash four backslashes.
        if (c == '\\') {
            quoted += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += static_cast<char>(c);
    }
    quoted += '"';
    return quoted;
}

bool LaunchAtLogin::isPackaged(const fs::path& executable)
{
    if (executable.empty() || executable.parent_path().filename() != "bin") return false;
    // The staged tree of a build has the helper too; only an install writes the app's desktop entry.
    const auto prefix = executable.parent_path().parent_path();
    std::error_code error;
    return fs::exists(prefix / "libexec" / "corvalune-terminal" / "corvalune-termd", error) &&
           fs::exists(prefix / "share" / "applications" / entryName, error);
}

fs::path LaunchAtLogin::executable()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    // The login starts the front in bin/, which becomes the app.
    return error ? fs::path() : AppLocation::frontOf(path);
}

fs::path LaunchAtLogin::configHome() { return UserFolders::current().configHome(); }

std::vector<fs::path> LaunchAtLogin::configDirs()
{
    auto dirs = UserFolders::current().configDirs();
    return std::vector<fs::path>(dirs.begin(), dirs.end());
}

bool LaunchAtLogin::isEnabled(const fs::path& executable, const fs::path& home, const std::vector<fs::path>& dirs)
{
    auto userEntry = home / "autostart" / entryName;
    std::error_code error;
    if (fs::exists(userEntry, error)) {
        if (!startsAtLogin(userEntry)) return false;
        auto exec = execValue(executable);
        return exec && readEntry(userEntry)["Exec"] == *exec;
    }
    // A system-wide entry of the same name starts the app unless the user's entry hides it.
    return systemEntry(dirs) && startsAtLogin(*systemEntry(dirs));
}

bool LaunchAtLogin::setEnabled(bool enabled) { return setEnabled(enabled, executable(), configHome(), configDirs()); }

bool LaunchAtLogin::setEnabled(bool enabled, const fs::path& executable, const fs::path& home,
                               const std::vector<fs::path>& dirs)
{
    if (!isPackaged(executable)) {
        Log::error("Launch at login requires the packaged .app bundle");
        return false;
    }
    const auto userEntry = home / "autostart" / entryName;
    std::error_code error;

    if (enabled) {
        if (isEnabled(executable, home, dirs)) return true;
        auto exec = execValue(executable);
        if (!exec) return fail("register", "the app's path cannot be written into an autostart entry");
        std::string text = "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Corvalune Terminal\n"
                           "Exec=" +
                           *exec +
                           "\n"
                           "X-GNOME-Autostart-enabled=true\n";
        if (!writeFile(userEntry, text)) return fail("register", std::strerror(errno));
        return true;
    }

    // Switched off: nothing may be left that starts the app, whatever state the entry was in.
    const bool userEntryExists = fs::exists(userEntry, error);
    const auto system = systemEntry(dirs);
    if (!userEntryExists && !(system && startsAtLogin(*system))) return true;
    if (system) {
        // A system-wide entry is switched off by a user entry of the same name that hides it.
        if (!writeFile(userEntry, "[Desktop Entry]\nType=Application\nName=Corvalune Terminal\nHidden=true\n"))
            return fail("unregister", std::strerror(errno));
        return true;
    }
    if (::unlink(userEntry.c_str()) != 0 && errno != ENOENT) return fail("unregister", std::strerror(errno));
    return true;
}

} // namespace corvalune::app
