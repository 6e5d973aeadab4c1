// The hot key in a Wayland session: GNOME's own custom shortcut, put in place while the key is on and taken
// out when it is off, beside the user's own shortcuts; and what is logged and shown when no way exists.

#include "Corvalune/shell/GnomeShortcut.hpp"
#include "Corvalune/base/HotKeyBinding.hpp"
#include "Corvalune/shell/GlobalHotKey.hpp"
#include "WaylandHotKey.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <giomm/init.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace corvalune::app {
namespace {

// The log goes to standard error too, where the tests read it; set before anything logs. GNOME's settings are
// this process's own, in memory, whatever the environment says: the tester's shortcuts are never touched.
const int verboseLog = ::setenv("CORVALUNE_VERBOSE", "1", 1);
const int privateSettings = ::setenv("GSETTINGS_BACKEND", "memory", 1);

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
    EXPECT_EQ(store.values[ours],
              (std::map<std::string, std::string>{{"name", "Corvalune Terminal"},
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
    EXPECT_NE(log.find("[INFO] Hotkey: bound as the GNOME keyboard shortcut \"Corvalune Terminal\""), std::string::npos)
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
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[ERROR] Hotkey: Ctrl+Space is not bound"),
              std::string::npos);
}

// GNOME's own settings through GSettings (in memory, with the installed schemas), as the app finds them in a
// GNOME session, and the hot key over them in a Wayland or an X11 session.
class GnomeSettingsTest : public ::testing::Test {
protected:
    static constexpr const char* listKey = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings";
    const std::string program = "/usr/bin/corvalune-terminal";
    std::optional<std::string> savedDesktop;
    std::unique_ptr<GnomeShortcut::Store> store;

    void SetUp() override
    {
        Gio::init();
        if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP")) savedDesktop = desktop;
        ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
        store = GnomeShortcut::gnomeSettings();
        ASSERT_TRUE(store) << "GNOME's media-keys schemas are not installed";
        // Nothing left from another test of this process: no list, no values under either path.
        write(listKey, nullptr);
        for (const std::string& entry : {ours, users})
            for (const char* key : {"name", "command", "binding"}) store->reset(entry, key);
        // The hot key off, with nothing to take out, before each test gives it its session.
        GlobalHotKey::shared().setDesktop({});
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::off, nullptr);
    }
    void TearDown() override
    {
        GlobalHotKey::shared().setDesktop({});
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::off, nullptr);
        if (savedDesktop)
            ::setenv("XDG_CURRENT_DESKTOP", savedDesktop->c_str(), 1);
        else
            ::unsetenv("XDG_CURRENT_DESKTOP");
    }

    void session(bool wayland)
    {
        GlobalHotKey::Desktop desktop;
        desktop.wayland = wayland;
        desktop.program = program;
        desktop.gnomeShortcuts = [] { return GnomeShortcut::gnomeSettings(); };
        GlobalHotKey::shared().setDesktop(desktop);
    }

    // What is stored under a key, of whatever type, as GNOME's settings backend holds it.
    static std::string stored(const char* key)
    {
        GSettingsBackend* backend = g_settings_backend_get_default();
        GVariant* value = G_SETTINGS_BACKEND_GET_CLASS(backend)->read(backend, key, G_VARIANT_TYPE_ANY, FALSE);
        std::string text = "(unset)";
        if (value) {
            gchar* printed = g_variant_print(value, TRUE);
            text = printed;
            g_free(printed);
            g_variant_unref(value);
        }
        g_object_unref(backend);
        return text;
    }
    // Writes (or with none, resets) a key behind GSettings' back, as `dconf write` does: any type goes.
    static void write(const char* key, GVariant* value)
    {
        GSettingsBackend* backend = g_settings_backend_get_default();
        if (value)
            G_SETTINGS_BACKEND_GET_CLASS(backend)->write(backend, key, value, nullptr);
        else
            G_SETTINGS_BACKEND_GET_CLASS(backend)->reset(backend, key, nullptr);
        g_object_unref(backend);
    }
};

// The user gave our shortcut another key and name in GNOME's keyboard settings: a later start, in a Wayland
// session or an X11 one, keeps both and says which key opens the island; switching the key off takes it out.
TEST_F(GnomeSettingsTest, TheUsersEditsToTheShortcutStandUntilTheKeyIsSwitchedOff)
{
    for (bool wayland : {true, false}) {
        SCOPED_TRACE(wayland ? "Wayland" : "X11");
        GnomeShortcut::install(*store, program); // an earlier start in a Wayland session
        store->setValue(ours, "binding", "<Super>t");
        store->setValue(ours, "name", "Drop-down terminal");

        session(wayland);
        testing::internal::CaptureStderr();
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(GlobalHotKey::shared().registered(), GlobalHotKey::Preset::controlSpace);
        EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::bound);
        EXPECT_EQ(store->paths(), std::vector<std::string>{ours});
        EXPECT_EQ(store->value(ours, "binding"), "<Super>t");
        EXPECT_EQ(store->value(ours, "name"), "Drop-down terminal");
        EXPECT_EQ(store->value(ours, "command"), "'/usr/bin/corvalune-terminal' --toggle");
        EXPECT_NE(log.find("[INFO] Hotkey: bound as the GNOME keyboard shortcut \"Drop-down terminal\""),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[INFO] Hotkey: Super+T shows the terminal\n"), std::string::npos) << log;

        testing::internal::CaptureStderr();
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::off, [] {});
        log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(store->paths().empty());
        EXPECT_EQ(store->value(ours, "binding"), "");
        EXPECT_NE(log.find("[INFO] Hotkey: removed the GNOME keyboard shortcut"), std::string::npos) << log;
    }
}

// A list GSettings cannot read as one (written with dconf by hand, say) reads as empty: it is never replaced.
TEST_F(GnomeSettingsTest, AListOfAnotherTypeIsNeverReplaced)
{
    write(listKey, g_variant_new_string("my own"));
    session(true);
    testing::internal::CaptureStderr();
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(GlobalHotKey::shared().registered().has_value());
    EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::unsupported);
    EXPECT_NE(log.find("[ERROR] Hotkey: GNOME's list of custom keyboard shortcuts holds something other than a list; "
                       "it is left as it is and Ctrl+Space is not bound\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(stored(listKey), "'my own'");
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::off, [] {});
    EXPECT_EQ(stored(listKey), "'my own'");
}

// A shortcut of the user's own already on Ctrl+Space (however written) is reported and left alone; ours is not
// added on top of it. On another key ours goes in beside it.
TEST_F(GnomeSettingsTest, AShortcutOfTheUsersOwnOnTheKeyIsReportedNotBoundOver)
{
    struct Row {
        const char* binding;
        bool conflict;
    };
    for (const Row& row : {Row{"<Primary>space", true}, Row{"<Ctrl>space", true}, Row{"<Control><Shift>space", false},
                           Row{"<Super>space", false}}) {
        SCOPED_TRACE(row.binding);
        SetUp();
        store->setValue(users, "name", "Launcher");
        store->setValue(users, "command", "launcher");
        store->setValue(users, "binding", row.binding);
        store->setPaths({users});
        session(true);
        testing::internal::CaptureStderr();
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(store->value(users, "binding"), row.binding);
        EXPECT_EQ(store->value(users, "name"), "Launcher");
        if (row.conflict) {
            EXPECT_EQ(store->paths(), std::vector<std::string>{users});
            EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::taken);
            EXPECT_FALSE(GlobalHotKey::shared().registered().has_value());
            EXPECT_NE(log.find("[ERROR] Hotkey: Ctrl+Space is already the GNOME keyboard shortcut \"Launcher\"; it is "
                               "left as it is: give one of them another key in GNOME's keyboard settings\n"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("shows the terminal"), std::string::npos) << log;
        } else {
            EXPECT_EQ(store->paths(), (std::vector<std::string>{users, ours}));
            EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::bound);
            EXPECT_NE(log.find("[INFO] Hotkey: Ctrl+Space shows the terminal\n"), std::string::npos) << log;
        }
        TearDown();
    }
}

TEST(GnomeShortcut, KeyLabels)
{
    const std::pair<const char*, const char*> rows[] = {
        {"<Control>space", "Ctrl+Space"},
        {"<Primary>space", "Ctrl+Space"},
        {"<Super>t", "Super+T"},
        {"<Ctrl><Alt>Delete", "Ctrl+Alt+Delete"},
        {"F12", "F12"},
        {"", ""},
        {"<Control>", ""},
        {"nonsense<", ""},
    };
    for (const auto& [accelerator, label] : rows) EXPECT_EQ(GnomeShortcut::keyLabel(accelerator), label) << accelerator;
}

} // namespace
} // namespace corvalune::app
