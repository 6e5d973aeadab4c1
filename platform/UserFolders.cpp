/*
 * Works out a user's base folders and the project's folders inside them from environment variables
 * and the account database. Both lookups are injected as functions, and current() supplies the
 * ones that ask the system. Paths are built in layers: one step filters a variable, the next falls
 * back to a place under the home folder, and the last appends the project's name. Results are only
 * text: no folder is created or checked for existence, and no lookup is cached.
 */
#include "platform/UserFolders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>

namespace corvalune {
namespace {

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// Joins with one slash, whatever the folder ends with (the root included).
std::string under(std::string folder, const char* name)
{
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // The root "/" is stripped to an empty string and gives "/.config", while "/home/u//" gives
    // "/home/u/.config".
    return folder + "/" + name;
}

} // namespace

UserFolders::UserFolders(Variable variable, AccountHome accountHome)
    : variable_(std::move(variable)), accountHome_(std::move(accountHome))
{}

UserFolders UserFolders::current()
{
    auto variable = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    auto accountHome = []() -> std::optional<std::string> {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when there is no fixed limit, hence the fallback size.
        std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
            found->pw_dir == nullptr)
            return std::nullopt;
        // pw_dir points into the local buffer, so the text must be copied before returning.
        return std::string(found->pw_dir);
    };
    return UserFolders(variable, accountHome);
}

std::optional<std::string> UserFolders::absolute(const std::string& name) const
{
    // Calling an empty std::function would throw, so a missing lookup counts as an unset variable.
    auto value = variable_ ? variable_(name) : std::nullopt;
    if (!value || !isAbsolute(*value)) return std::nullopt;
    return value;
}

std::string UserFolders::home() const
{
    if (auto home = absolute("HOME")) return *home;
    auto account = accountHome_ ? accountHome_() : std::nullopt;
    if (account && isAbsolute(*account)) return *account;
    return "/";
}

std::string UserFolders::baseFolder(const char* variable, const char* underHome) const
{
    if (auto value = absolute(variable)) return *value;
    return under(home(), underHome);
}

std::string UserFolders::dataHome() const { return baseFolder("XDG_DATA_HOME", ".local/share"); }

std::string UserFolders::configHome() const { return baseFolder("XDG_CONFIG_HOME", ".config"); }

std::string UserFolders::cacheHome() const { return baseFolder("XDG_CACHE_HOME", ".cache"); }

std::optional<std::string> UserFolders::runtimeHome() const { return absolute("XDG_RUNTIME_DIR"); }

std::string UserFolders::supportFolder() const { return under(dataHome(), supportFolderName); }

std::string UserFolders::settingsFolder() const { return under(configHome(), folderName); }

std::string UserFolders::cacheFolder() const { return under(cacheHome(), folderName); }

std::optional<std::string> UserFolders::runtimeFolder() const
{
    auto runtime = runtimeHome();
    if (!runtime) return std::nullopt;
    return under(*runtime, folderName);
}

std::vector<std::string> UserFolders::configDirs() const
{
    auto value = variable_ ? variable_("XDG_CONFIG_DIRS") : std::nullopt;
    // The default replaces only an unset or empty list; one holding nothing but relative entries
    // gives an empty result.
    std::string list = value && !value->empty() ? *value : "/etc/xdg";
    std::vector<std::string> result;
    std::stringstream stream(list);
    std::string item;
    // "/a::b:/c" yields "/a" and "/c", since the empty piece fails the same test as the relative
    // one.
    while (std::getline(stream, item, ':'))
        if (isAbsolute(item)) result.push_back(item);
    return result;
}

} // namespace corvalune
