/*
 * Builds what a terminal's shell is started with: the program, the starting folder and the
 * environment. shell() and startDirectory() trim a setting, expand its tilde and use it only if it
 * passes a check on disk, else they fall back to the account's shell or the home folder.
 * environment() takes a base set such as processEnvironment() returns, strips inherited variables,
 * sets its own and fills gaps, and pairs() turns the result into "NAME=value" strings.
 */
#include "Corvalune/terminal/TerminalEnvironment.hpp"

#include "platform/UserFolders.hpp"

#include <array>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace corvalune::app {
namespace {

const std::set<std::string>& droppedKeys()
{
    static const std::set<std::string> keys{
        "TERM_SESSION_ID",  "ITERM_SESSION_ID", "ITERM_PROFILE",        "TMUX",           "TMUX_PANE",
        "XPC_SERVICE_NAME", "XPC_FLAGS",        "__CFBundleIdentifier", "MallocNanoZone", "GHOSTTY_RESOURCES_DIR",
        "GHOSTTY_BIN_DIR",  "VSCODE_INJECTION", "CLAUDECODE",
    };
    return keys;
}

constexpr std::array<std::string_view, 7> droppedPrefixes{
    "CORVALUNE_", "__CF", "LC_TERMINAL", "KITTY_", "WEZTERM_", "CLAUDE_CODE_", "CLAUDE_AGENT_",
};

// Prefixes catch whole families, so "LC_TERMINAL" also drops "LC_TERMINAL_VERSION"; the set
// matches exact names only.
bool isDropped(const std::string& name)
{
    for (auto prefix : droppedPrefixes)
        if (name.starts_with(prefix)) return true;
    return droppedKeys().count(name) > 0;
}

std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct Account {
    std::string name;
    std::string shell;
};

// An account that can't be found gives empty strings, which loginShell() treats as no shell of its
// own.
Account accountOf(uid_t uid)
{
    Account account;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when it has no limit to suggest, hence the fixed fallback size.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The entry's pointers lead into the local buffer, so the text is copied out before the
        // function returns.
        if (found->pw_name) account.name = found->pw_name;
        if (found->pw_shell) account.shell = found->pw_shell;
    }
    return account;
}

std::string homeOfUser(const std::string& user)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

} // namespace

bool TerminalEnvironment::isExecutableFile(const std::string& path)
{
    struct stat info {};
    // Folders usually carry the execute bit too, so access() alone would accept them; the
    // regular-file test rules them out.
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return access(path.c_str(), X_OK) == 0;
}

bool TerminalEnvironment::isDirectory(const std::string& path)
{
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string TerminalEnvironment::homeDirectory() { return UserFolders::current().home(); }

std::string TerminalEnvironment::userName() { return accountOf(getuid()).name; }

std::string TerminalEnvironment::defaultLanguage()
{
    static const std::string language = [] {
        // Creating a locale object tests whether the locale is installed without changing the one
        // the process uses. The static keeps the answer, so the probe runs once.
        locale_t probe = newlocale(LC_ALL_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        if (probe) {
            freelocale(probe);
            return std::string("en_US.UTF-8");
        }
        return std::string("C.UTF-8");
    }();
    return language;
}

std::string TerminalEnvironment::loginShell() { return loginShell(accountOf(getuid()).shell, isExecutableFile); }

// The check is passed in, so the choice can be made without touching the disk. The last fallback
// is returned unchecked.
std::string TerminalEnvironment::loginShell(const std::string& accountShell,
                                            const std::function<bool(const std::string&)>& isExecutable)
{
    if (!accountShell.empty() && isExecutable(accountShell)) return accountShell;
    // zsh is not part of a stock Debian system; bash nearly always is, sh always.
    if (isExecutable("/bin/bash")) return "/bin/bash";
    return "/bin/sh";
}

std::string TerminalEnvironment::expandTilde(std::string_view path)
{
    if (path.empty() || path.front() != '~') return std::string(path);
    auto slash = path.find('/');
    // For "~root/x" the slash is at 5, so the user is the 4 characters "root" and the rest is
    // "/x". For "~/x" the user is empty and means the current one.
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash));
    std::string home = user.empty() ? homeDirectory() : homeOfUser(std::string(user));
    // An unknown user leaves the path as it was, tilde included.
    if (home.empty()) return std::string(path);
    // A home of "/home/u/" loses its slash so that "/src" joins as "/home/u/src".
    if (home.size() > 1 && home.back() == '/' && !rest.empty()) home.pop_back();
    return home + rest;
}

std::string TerminalEnvironment::shell(std::string_view override)
{
    std::string_view trimmed = trimSpacesAndTabs(override);
    if (!trimmed.empty()) {
        std::string expanded = expandTilde(trimmed);
        // A setting that names no executable file is passed over silently in favour of the login
        // shell.
        if (isExecutableFile(expanded)) return expanded;
    }
    return loginShell();
}

TerminalEnvironment::Environment TerminalEnvironment::environment(Environment base, const std::string& shell,
                                                                  const std::string& version)
{
    // Dropping comes before setting, so the values assigned below can't be removed by these rules.
    std::erase_if(base, [](const auto& entry) { return isDropped(entry.first); });

    base["TERM"] = "xterm-256color";
    base["COLORTERM"] = "truecolor";
    base["TERM_PROGRAM"] = "Corvalune";
    base["TERM_PROGRAM_VERSION"] = version;
    base["SHELL"] = shell;

    // Unlike the assignments above, this keeps a value that is already there; an empty one counts
    // as missing.
    auto fill = [&base](const char* name, const std::string& value) {
        auto it = base.find(name);
        if (it == base.end() || it->second.empty()) base[name] = value;
    };
    fill("LANG", defaultLanguage());
    fill("HOME", homeDirectory());
    std::string user = userName();
    fill("USER", user);
    fill("LOGNAME", user);
    fill("PATH", "/usr/bin:/bin:/usr/sbin:/sbin");
    return base;
}

std::vector<std::string> TerminalEnvironment::pairs(const Environment& environment)
{
    // std::map orders std::string keys bytewise, which for UTF-8 is the order of scalar values.
    std::vector<std::string> out;
    out.reserve(environment.size());
    for (const auto& [name, value] : environment) out.push_back(name + "=" + value);
    return out;
}

std::string TerminalEnvironment::startDirectory(std::string_view setting)
{
    std::string_view trimmed = trimSpacesAndTabs(setting);
    if (!trimmed.empty()) {
        std::string expanded = expandTilde(trimmed);
        // A folder that has since been deleted or was mistyped falls back to home.
        if (isDirectory(expanded)) return expanded;
    }
    return homeDirectory();
}

TerminalEnvironment::Environment TerminalEnvironment::processEnvironment()
{
    Environment out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // Entries without "=" or with an empty name can't be expressed as a pair and are skipped.
        if (equals == std::string_view::npos || equals == 0) continue;
        // The split is at the first "=", so "A=b=c" gives "A" the value "b=c". With emplace the
        // first of two entries of the same name wins.
        out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return out;
}

} // namespace corvalune::app
