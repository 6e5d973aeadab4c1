// The hot key in a Wayland session: GNOME's own custom shortcut, put in place while the key is on and taken
// out when it is off, beside the user's own shortcuts; and what is logged and shown when no way exists.

#include "Corvalune/base/HotKeyBinding.hpp"
#include "Corvalune/shell/GlobalHotKey.hpp"
#include "Corvalune/shell/GnomeShortcut.hpp"
#include "WaylandHotKey.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvalune::app {
namespace {

// The log goes to standard error too, where the tests read it; set before anything logs.
const int verboseLog = ::setenv("CORVALUNE_VERBOSE", "1", 1);

using test::FakeStore;
using test::WaylandHotKey;

const std::string users = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
const std::string ours = GnomeShortcut::path;

TEST(GnomeShortcut, CommandIsQuotedForGnomesParser)
{
    EXPECT_EQ(GnomeShortcut::command("/usr/bin/corvalune-terminal"), "'/usr/bin/corvalune-terminal' --toggle");
    EXPECT_EQ(GnomeShortcut::command("/opt/my app/it's/corvalune-terminal"),
              "'/opt/my app/it'\\''s/corvalune-terminal' --toggle");
}

TEST(GnomeShortcut, InstallsOnceBesideTheUsersOwnAndRemovesOnlyItself)
{
    FakeStore store;
    store.list = {users};
    store.values[users] = {{"name", "Mine"}, {"command", "foo"}, {"binding", "<Super>f"}};
    GnomeShortcut::install(store, "/usr/bin/corvalune-terminal");
    GnomeShortcut::install(store, "/usr/bin/corvalune-terminal");
    EXPECT_EQ(store.list, (std::vector<std::string>{users, ours}));
    EXPECT_EQ(store.listWrites, 1);
    EXPECT_EQ(store.values[ours], (std::map<std::string, std::string>{
                                      {"name", "Corvalune Terminal"},
                                      {"command", "'/usr/bin/corvalune-terminal' --toggle"},
                                      {"binding", "<Control>space"}}));
    EXPECT_TRUE(GnomeShortcut::isInstalled(store));
    GnomeShortcut::remove(store);
    EXPECT_EQ(store.list, std::vector<std::string>{users});
    EXPECT_TRUE(store.values[ours].empty());
    EXPECT_EQ(store.values[users]["name"], "Mine");
    EXPECT_FALSE(GnomeShortcut::isInstalled(store));
}

TEST(GlobalHotKeyOnWayland, OnGnomeTheShortcutIsKeptWhileTheKeyIsOnAndRemovedWhenOff)
{
    FakeStore store;
    WaylandHotKey session(&store);
    testing::internal::CaptureStderr();
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
    EXPECT_EQ(GlobalHotKey::shared().registered(), GlobalHotKey::Preset::controlSpace);
    EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::bound);
    EXPECT_EQ(store.list, std::vector<std::string>{ours});
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::off, [] {});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store.list.empty());
    EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::off);
    EXPECT_NE(log.find("[INFO] Hotkey: Ctrl+Space shows the terminal\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] Hotkey: bound as the GNOME keyboard shortcut \"Corvalune Terminal\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[INFO] Hotkey: removed the GNOME keyboard shortcut \"Corvalune Terminal\"\n"),
              std::string::npos)
        << log;
}

TEST(GlobalHotKeyOnWayland, WithoutAnyWayTheFailureIsLoggedShownAndRetriedLater)
{
    WaylandHotKey session(nullptr);
    testing::internal::CaptureStderr();
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(GlobalHotKey::shared().registered().has_value());
    EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::unsupported);
    EXPECT_NE(log.find("[ERROR] Hotkey: Ctrl+Space is not bound: this Wayland session lets no app bind a global key"),
              std::string::npos)
        << log;
    // No key grab failed: nothing says another app owns the key.
    EXPECT_EQ(log.find("another app may own it"), std::string::npos) << log;
    EXPECT_EQ(log.find("[INFO] Hotkey: Ctrl+Space shows the terminal"), std::string::npos) << log;
    // The next settings change tries again.
    testing::internal::CaptureStderr();
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[ERROR] Hotkey: Ctrl+Space is not bound"), std::string::npos);
}

} // namespace
} // namespace corvalune::app
