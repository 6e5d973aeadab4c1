// Ctrl+Space through the desktop's global shortcuts portal, against a stand-in portal on a private session bus
// (gui-run gives the bus): the session is created, the shortcut bound with Ctrl+Space as its preferred
// trigger, an activation toggles, and a portal that is absent, lacks global shortcuts or refuses leaves the
// hot key to GNOME's own shortcut.

#include "Corvalune/base/HotKeyBinding.hpp"
#include "Corvalune/shell/GlobalHotKey.hpp"
#include "Corvalune/shell/HotKeyPortal.hpp"
#include "WaylandHotKey.hpp"
#include "support/LoopThread.hpp"
#include "support/MainLoop.hpp"

#include <giomm/init.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace corvalune::app {
namespace {

using test::FakeStore;
using test::WaylandHotKey;
using corvalune::test::spinUntil;
using Outcome = HotKeyPortal::Outcome;

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

// The desktop's portal as the app sees it, answering on a thread of its own.
class FakePortal {
public:
    enum class Kind { working, withoutShortcuts, refusingSessions, refusingShortcuts };

    explicit FakePortal(Kind kind) : kind_(kind)
    {
        thread_ = std::make_unique<corvalune::test::LoopThread>([this] { serve(); }, [this] { end(); });
    }
    ~FakePortal() { thread_.reset(); }

    struct Seen {
        int sessions = 0;
        std::string shortcut, description, trigger, parentWindow;
        int closes = 0;
    };
    Seen seen()
    {
        std::lock_guard guard(lock_);
        return seen_;
    }

    // The desktop saw the shortcut's key pressed.
    void activate(const std::string& id)
    {
        std::string session;
        {
            std::lock_guard guard(lock_);
            session = session_;
        }
        g_dbus_connection_emit_signal(bus_, nullptr, portalPath, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                      g_variant_new("(osta{sv})", session.c_str(), id.c_str(), guint64(0), nullptr),
                                      nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    static std::string senderPart(const char* sender)
    {
        std::string part = sender + 1;
        for (char& c : part)
            if (c == '.') c = '_';
        return part;
    }

    static std::string token(GVariant* options, const char* key)
    {
        const char* value = nullptr;
        return g_variant_lookup(options, key, "&s", &value) ? value : "";
    }

    void respond(const char* sender, const std::string& request, guint32 code, GVariant* results)
    {
        g_dbus_connection_emit_signal(bus_, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", code, results), nullptr);
    }

    void call(GDBusMethodInvocation* invocation, const char* sender, const char* interface, const char* method,
              GVariant* parameters)
    {
        std::lock_guard guard(lock_);
        if (std::string(interface) == "org.freedesktop.portal.Session") {
            ++seen_.closes;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        const std::string requests = std::string(portalPath) + "/request/" + senderPart(sender) + "/";
        GVariantDict results;
        g_variant_dict_init(&results, nullptr);
        if (std::string(method) == "CreateSession") {
            GVariant* options = g_variant_get_child_value(parameters, 0);
            const std::string request = requests + token(options, "handle_token");
            session_ = std::string(portalPath) + "/session/" + senderPart(sender) + "/" +
                       token(options, "session_handle_token");
            g_variant_unref(options);
            ++seen_.sessions;
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
            g_dbus_connection_register_object(bus_, session_.c_str(), sessionInterface_, &vtable_, this, nullptr,
                                              nullptr);
            g_variant_dict_insert(&results, "session_handle", "s", session_.c_str());
            respond(sender, request, kind_ == Kind::refusingSessions ? 2 : 0, g_variant_dict_end(&results));
            return;
        }
        // BindShortcuts
        const char* parent = nullptr;
        GVariant* shortcuts = nullptr;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", nullptr, &shortcuts, &parent, &options);
        seen_.parentWindow = parent;
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const char* id = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            seen_.shortcut = id;
            seen_.description = token(properties, "description");
            seen_.trigger = token(properties, "preferred_trigger");
            g_variant_unref(properties);
        }
        g_variant_unref(shortcuts);
        const std::string request = requests + token(options, "handle_token");
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder bound;
        g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add_parsed(&bound, "(%s, {'trigger_description': <'Ctrl+Space'>})", seen_.shortcut.c_str());
        g_variant_dict_insert_value(&results, "shortcuts", g_variant_builder_end(&bound));
        respond(sender, request, kind_ == Kind::refusingShortcuts ? 2 : 0, g_variant_dict_end(&results));
    }

    void serve()
    {
        bus_ = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        node_ = g_dbus_node_info_new_for_xml(introspection, nullptr);
        sessionInterface_ = g_dbus_node_info_lookup_interface(node_, "org.freedesktop.portal.Session");
        vtable_.method_call = [](GDBusConnection*, const char* sender, const char*, const char* interface,
                                 const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer data) {
            static_cast<FakePortal*>(data)->call(invocation, sender, interface, method, parameters);
        };
        vtable_.get_property = [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                                  gpointer) -> GVariant* { return g_variant_new_uint32(1); };
        // A portal without global shortcuts offers other interfaces on the same object.
        const char* offered = kind_ == Kind::withoutShortcuts ? "org.freedesktop.portal.Settings"
                                                              : "org.freedesktop.portal.GlobalShortcuts";
        g_dbus_connection_register_object(bus_, portalPath, g_dbus_node_info_lookup_interface(node_, offered), &vtable_,
                                          this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr);
        if (owned) g_variant_unref(owned);
    }

    void end()
    {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(node_);
    }

    Kind kind_;
    std::mutex lock_;
    Seen seen_;
    std::string session_;
    GDBusConnection* bus_ = nullptr;
    GDBusInterfaceInfo* sessionInterface_ = nullptr;
    GDBusInterfaceVTable vtable_{};
    GDBusNodeInfo* node_ = nullptr;
    std::unique_ptr<corvalune::test::LoopThread> thread_;
};

class HotKeyPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gio::init();
        setenv("CORVALUNE_VERBOSE", "1", 1);
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "runs under tests/support/gui-run";
    }
};

TEST_F(HotKeyPortalTest, BindsCtrlSpaceInASessionAndEachActivationToggles)
{
    auto portal = std::make_unique<FakePortal>(FakePortal::Kind::working);
    int toggles = 0;
    std::optional<std::pair<Outcome, std::string>> outcome;
    auto hotKey = std::make_unique<HotKeyPortal>();
    hotKey->start([&] { ++toggles; }, [&](Outcome o, const std::string& detail) { outcome.emplace(o, detail); });
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(outcome->first, Outcome::bound) << outcome->second;
    EXPECT_EQ(outcome->second, "Ctrl+Space");
    const FakePortal::Seen seen = portal->seen();
    EXPECT_EQ(seen.sessions, 1);
    EXPECT_EQ(seen.shortcut, "toggle");
    EXPECT_EQ(seen.trigger, "CTRL+space");
    EXPECT_FALSE(seen.description.empty());
    EXPECT_EQ(seen.parentWindow, "");

    portal->activate("toggle");
    ASSERT_TRUE(spinUntil([&] { return toggles == 1; }));
    // Another id is not ours; the next activation of ours toggles again.
    portal->activate("something-else");
    portal->activate("toggle");
    ASSERT_TRUE(spinUntil([&] { return toggles >= 2; }));
    EXPECT_EQ(toggles, 2);

    // Letting go closes the session, so the desktop frees the key; no activation reaches it afterwards.
    hotKey.reset();
    ASSERT_TRUE(spinUntil([&] { return portal->seen().closes == 1; }));
}

TEST_F(HotKeyPortalTest, WithoutAWorkingPortalTheOutcomeSaysWhy)
{
    struct Row {
        const char* what;
        std::optional<FakePortal::Kind> kind;
        Outcome expected;
        const char* detail;
    };
    const Row rows[] = {
        {"no portal on the bus", std::nullopt, Outcome::unavailable, "no global shortcuts portal"},
        {"a portal without global shortcuts", FakePortal::Kind::withoutShortcuts, Outcome::unavailable,
         "no global shortcuts portal"},
        {"the session refused", FakePortal::Kind::refusingSessions, Outcome::failed,
         "the portal created no session (response 2)"},
        {"the shortcut refused", FakePortal::Kind::refusingShortcuts, Outcome::failed,
         "the portal did not bind the shortcut (response 2)"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<FakePortal> portal;
        if (row.kind) portal = std::make_unique<FakePortal>(*row.kind);
        std::optional<std::pair<Outcome, std::string>> outcome;
        HotKeyPortal hotKey;
        hotKey.start([] {}, [&](Outcome o, const std::string& detail) { outcome.emplace(o, detail); });
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30))) << row.what;
        EXPECT_EQ(outcome->first, row.expected) << row.what;
        EXPECT_NE(outcome->second.find(row.detail), std::string::npos) << row.what << ": " << outcome->second;
    }
}

TEST_F(HotKeyPortalTest, TheHotKeyPrefersThePortalAndTakesGnomesShortcutOut)
{
    FakePortal portal(FakePortal::Kind::working);
    FakeStore store;
    // Left from a session without the portal.
    GnomeShortcut::install(store, "/usr/bin/corvalune-terminal");
    WaylandHotKey session(&store, [] { return std::make_unique<HotKeyPortal>(); });
    int toggles = 0;
    testing::internal::CaptureStderr();
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [&] { ++toggles; });
    ASSERT_TRUE(spinUntil([] { return hotKeyBinding().get() == HotKeyBinding::bound; }, std::chrono::seconds(30)));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[INFO] Hotkey: bound through the desktop's global shortcuts portal (Ctrl+Space)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[INFO] Hotkey: Ctrl+Space shows the terminal\n"), std::string::npos) << log;
    EXPECT_FALSE(GnomeShortcut::isInstalled(store));
    portal.activate("toggle");
    ASSERT_TRUE(spinUntil([&] { return toggles == 1; }));
    // Off: the portal's session ends.
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::off, [&] { ++toggles; });
    ASSERT_TRUE(spinUntil([&] { return portal.seen().closes == 1; }));
}

TEST_F(HotKeyPortalTest, ARefusingPortalLeavesTheKeyToGnomesShortcut)
{
    FakePortal portal(FakePortal::Kind::refusingShortcuts);
    FakeStore store;
    WaylandHotKey session(&store, [] { return std::make_unique<HotKeyPortal>(); });
    testing::internal::CaptureStderr();
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
    ASSERT_TRUE(spinUntil([] { return hotKeyBinding().get() == HotKeyBinding::bound; }, std::chrono::seconds(30)));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[INFO] Hotkey: the global shortcuts portal failed: the portal did not bind the shortcut"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[INFO] Hotkey: bound as the GNOME keyboard shortcut \"Corvalune Terminal\""), std::string::npos)
        << log;
    EXPECT_TRUE(GnomeShortcut::isInstalled(store));
    EXPECT_EQ(GlobalHotKey::shared().registered(), GlobalHotKey::Preset::controlSpace);
}

} // namespace
} // namespace corvalune::app
