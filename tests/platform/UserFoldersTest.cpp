// The folder rule every program shares: which variables count, what stands in for them, and that a relative
// HOME or XDG_* value never makes a folder relative to wherever the program happens to run.
#include "platform/UserFolders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvalune {
namespace {

using Variables = std::map<std::string, std::string>;
using O = std::optional<std::string>;

// Builds a UserFolders from two lookups, one for variables and one for the account's home, so a
// table row decides both without touching the real environment. Both lambdas hold copies, so the
// result may outlive the arguments. The tests go from the home folder to the base folders under it
// and then to the program's own folders inside those. The last test uses the real environment
// instead, and has to put HOME back.
UserFolders foldersOf(const Variables& variables, O account)
{
    return UserFolders(
        [variables](const std::string& name) -> O {
            auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        },
        [account] { return account; });
}

TEST(UserFolders, HomeIsAnAbsoluteHomeElseTheAccountsElseTheRoot)
{
    struct Case {
        const char* what;
        Variables variables;
        O account;
        std::string home;
    };
    // A value counts only if it is absolute, so "me", "./" and "" all give way to the account's
    // home. That home is held to the same rule: "account" is refused as well, which leaves "/".
    const std::vector<Case> cases{
        {"absolute HOME", {{"HOME", "/home/me"}}, "/home/account", "/home/me"},
        {"relative HOME", {{"HOME", "me"}}, "/home/account", "/home/account"},
        {"dot HOME", {{"HOME", "./"}}, "/home/account", "/home/account"},
        {"empty HOME", {{"HOME", ""}}, "/home/account", "/home/account"},
        {"no HOME", {}, "/home/account", "/home/account"},
        {"no HOME, no account", {}, std::nullopt, "/"},
        {"relative HOME, relative account home", {{"HOME", "me"}}, "account", "/"},
        {"root HOME", {{"HOME", "/"}}, "/home/account", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(foldersOf(c.variables, c.account).home(), c.home) << c.what;
}

TEST(UserFolders, BaseFoldersTakeAbsoluteVariablesElseDefaultsUnderHome)
{
    struct Case {
        const char* what;
        Variables variables;
        std::string data, config, cache;
        O runtime;
    };
    // The runtime folder has no default: unset, empty or relative, it is nullopt, while the other
    // three fall back to folders under home. "~/k" is not expanded and counts as relative. Joining
    // adds no second slash, so a HOME of "/" gives "/.cache" and "/home/me/" gives the same
    // folders as "/home/me".
    const std::vector<Case> cases{
        {"defaults", {{"HOME", "/home/me"}}, "/home/me/.local/share", "/home/me/.config", "/home/me/.cache", {}},
        {"all set",
         {{"HOME", "/home/me"},
          {"XDG_DATA_HOME", "/d"},
          {"XDG_CONFIG_HOME", "/c"},
          {"XDG_CACHE_HOME", "/k"},
          {"XDG_RUNTIME_DIR", "/run/user/1"}},
         "/d",
         "/c",
         "/k",
         "/run/user/1"},
        {"relative ones ignored",
         {{"HOME", "/home/me"},
          {"XDG_DATA_HOME", "d"},
          {"XDG_CONFIG_HOME", "c"},
          {"XDG_CACHE_HOME", "~/k"},
          {"XDG_RUNTIME_DIR", "run"}},
         "/home/me/.local/share",
         "/home/me/.config",
         "/home/me/.cache",
         {}},
        {"empty ones ignored",
         {{"HOME", "/home/me"},
          {"XDG_DATA_HOME", ""},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_CACHE_HOME", ""},
          {"XDG_RUNTIME_DIR", ""}},
         "/home/me/.local/share",
         "/home/me/.config",
         "/home/me/.cache",
         {}},
        {"relative HOME falls back to the account",
         {{"HOME", "me"}},
         "/home/account/.local/share",
         "/home/account/.config",
         "/home/account/.cache",
         {}},
        {"root HOME", {{"HOME", "/"}}, "/.local/share", "/.config", "/.cache", {}},
        {"trailing slash", {{"HOME", "/home/me/"}}, "/home/me/.local/share", "/home/me/.config", "/home/me/.cache", {}},
    };
    for (const auto& c : cases) {
        // The account's home shows up only in the row whose HOME is relative.
        auto folders = foldersOf(c.variables, "/home/account");
        EXPECT_EQ(folders.dataHome(), c.data) << c.what;
        EXPECT_EQ(folders.configHome(), c.config) << c.what;
        EXPECT_EQ(folders.cacheHome(), c.cache) << c.what;
        EXPECT_EQ(folders.runtimeHome(), c.runtime) << c.what;
    }
}

TEST(UserFolders, OurFoldersInsideTheBaseFolders)
{
    struct Case {
        Variables variables;
        std::string support, settings, cache;
        O runtime;
    };
    // The second row sets no HOME, yet the account's home appears nowhere because each base folder
    // is given. Trailing slashes go before joining, even two of them: "/c//" becomes
    // "/c/corvalune-terminal". The support folder is spelled differently from the other three,
    // with capitals and a space.
    const std::vector<Case> cases{
        {{{"HOME", "/home/me"}},
         "/home/me/.local/share/Corvalune Terminal",
         "/home/me/.config/corvalune-terminal",
         "/home/me/.cache/corvalune-terminal",
         {}},
        {{{"XDG_DATA_HOME", "/d/"}, {"XDG_CONFIG_HOME", "/c//"}, {"XDG_CACHE_HOME", "/k"}, {"XDG_RUNTIME_DIR", "/r/"}},
         "/d/Corvalune Terminal",
         "/c/corvalune-terminal",
         "/k/corvalune-terminal",
         "/r/corvalune-terminal"},
    };
    for (const auto& c : cases) {
        auto folders = foldersOf(c.variables, "/home/account");
        EXPECT_EQ(folders.supportFolder(), c.support);
        EXPECT_EQ(folders.settingsFolder(), c.settings);
        EXPECT_EQ(folders.cacheFolder(), c.cache);
        EXPECT_EQ(folders.runtimeFolder(), c.runtime);
    }
}

TEST(UserFolders, ConfigDirsKeepAbsoluteEntriesInOrder)
{
    struct Case {
        O value;
        std::vector<std::string> dirs;
    };
    // Unset and empty both mean /etc/xdg, but a list with nothing absolute in it, such as "rel",
    // gives no folders at all and not the default. "/a::rel:/b:" splits into "/a", "", "rel", "/b"
    // and "", of which two remain.
    const std::vector<Case> cases{
        {std::nullopt, {"/etc/xdg"}},  {"", {"/etc/xdg"}}, {"/a:/b", {"/a", "/b"}},
        {"/a::rel:/b:", {"/a", "/b"}}, {"rel", {}},
    };
    for (const auto& c : cases) {
        Variables variables;
        // An unset variable is left out of the map, since an entry holding "" is a case of its
        // own.
        if (c.value) variables["XDG_CONFIG_DIRS"] = *c.value;
        EXPECT_EQ(foldersOf(variables, "/home/account").configDirs(), c.dirs) << c.value.value_or("unset");
    }
}

// The process's own environment is read on each call, so a changed HOME is seen at once.
TEST(UserFolders, CurrentReadsTheEnvironmentWhenAsked)
{
    const char* saved = std::getenv("HOME");
    // The text is copied now because setenv may invalidate the pointer getenv returned; afterwards
    // that pointer is only tested for null.
    std::string restore = saved ? saved : "";
    ::setenv("HOME", "/first/home", 1);
    auto folders = UserFolders::current();
    EXPECT_EQ(folders.home(), "/first/home");
    ::setenv("HOME", "/second/home", 1);
    // The same object is asked again, so a home remembered from the first call would fail here.
    EXPECT_EQ(folders.home(), "/second/home");
    ::setenv("HOME", "relative", 1);
    // What replaces a relative HOME depends on the machine's account, so only its being absolute
    // can be checked.
    EXPECT_EQ(folders.home().front(), '/');
    EXPECT_NE(folders.home(), "relative");
    // A HOME that was unset is removed again, as setting it to "" would leave a different
    // environment behind.
    if (saved)
        ::setenv("HOME", restore.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
} // namespace corvalune
