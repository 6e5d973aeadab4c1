#pragma once
// Where this user's files go, the same for every program of the project: the home folder and the base
// folders named by the XDG variables, and our folders inside them.
//
// One rule for all of them: a variable counts only when it holds an absolute path. A relative or empty HOME
// is ignored in favour of the account's home from the user database, and a relative XDG_* variable in
// favour of its default under the home folder; with no usable home at all, the root stands in.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvalune {

class UserFolders {
public:
    // The value of an environment variable, if set.
    using Variable = std::function<std::optional<std::string>(const std::string& name)>;
    // The account's home folder from the user database, if it has one.
    using AccountHome = std::function<std::optional<std::string>()>;

    // Our folder in the data home: the daemon's socket, the phone store, the hook command.
    static constexpr const char* supportFolderName = "Corvalune Terminal";
    // Our folder in the config, cache and runtime homes.
    static constexpr const char* folderName = "corvalune-terminal";

    UserFolders(Variable variable, AccountHome accountHome);

    // This process's environment and account, read when asked (so a changed HOME is seen).
    static UserFolders current();

    std::string home() const;
    std::string dataHome() const;
    std::string configHome() const;
    std::string cacheHome() const;
    // Only from XDG_RUNTIME_DIR; it has no default.
    std::optional<std::string> runtimeHome() const;
    // XDG_CONFIG_DIRS in order, relative entries left out; "/etc/xdg" when unset or empty.
    std::vector<std::string> configDirs() const;

    std::string supportFolder() const;
    std::string settingsFolder() const;
    std::string cacheFolder() const;
    std::optional<std::string> runtimeFolder() const;

private:
    std::optional<std::string> absolute(const std::string& name) const;
    std::string baseFolder(const char* variable, const char* underHome) const;

    Variable variable_;
    AccountHome accountHome_;
};

} // namespace corvalune
