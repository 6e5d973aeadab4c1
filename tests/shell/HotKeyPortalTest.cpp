// Ctrl+Space through the desktop's global shortcuts portal, against a stand-in portal on a private session bus
// (gui-run gives the bus): the session is created, the shortcut bound with Ctrl+Space as its preferred
// trigger, an activation toggles, and a portal that is absent, lacks global shortcuts or refuses leaves the
// hot key to GNOME's own shortcut. Like the real portal, the stand-in believes a BindShortcuts that bound
// nothing (an empty list: KDE Plasma 5.27), binds at CreateSession where KDE does, and refuses a caller whose
// /proc entries it cannot open (a non-dumpable one, as the app is): the app's helper program asks instead.

#include "Corvalune/shell/HotKeyPortal.hpp"
#include "Corvalune/base/HotKeyBinding.hpp"
#include "Corvalune/shell/GlobalHotKey.hpp"
#include "WaylandHotKey.hpp"
#include "support/LoopThread.hpp"
#include "support/MainLoop.hpp"

#include <giomm/init.h>
#include <gtest/gtest.h>

#include "platform/ProcessPrivacy.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvalune::app {
namespace {

using corvalune::test::spinUntil;
using test::FakeStore;
using test::WaylandHotKey;
using Outcome = HotKeyPortal::Outcome;

// Used twice over: serve() registers the portal object at this path, and call() builds the request
// and session paths under it, such as
// "/org/freedesktop/portal/desktop/session/1_42/corvalune_terminal".
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

// GDBus checks incoming calls against these signatures before it hands them to call(), so the
// argument types here and the unpacking formats there must change together. There is no Request
// interface because the request paths are only used to emit Response signals from; no object is
// registered at them.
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
    // Picked at construction. serve() reads it to choose the interface on offer, call() to choose
    // the answers. The two refusing kinds still answer the method call normally and refuse in the
    // Response signal that follows, with code 2.
    enum class Kind {
        working,
        withoutShortcuts,
        refusingSessions,
        refusingShortcuts,
        // BindShortcuts succeeds with an empty list: nothing bound.
        bindingNothing,
        // KDE Plasma 5.27: binds the shortcuts CreateSession's options carry and reports them in its response;
        // BindShortcuts binds nothing.
        bindingAtCreation,
    };

    explicit FakePortal(Kind kind) : kind_(kind)
    {
        // Started in the body, once the other members exist, because serve() reads kind_ and fills
        // in bus_, node_ and vtable_. end() undoes that when the LoopThread goes.
        thread_ = std::make_unique<corvalune::test::LoopThread>([this] { serve(); }, [this] { end(); });
    }
    // The thread goes first, while the lock, the records and the vtable that its callbacks use are
    // still there.
    ~FakePortal() { thread_.reset(); }

    // The record call() keeps for the tests. The create... fields come from CreateSession and the
    // plain ones from BindShortcuts, so a test can tell which call carried the shortcut.
    struct Seen {
        int sessions = 0;
        int binds = 0;
        std::string shortcut, description, trigger, parentWindow;
        // What CreateSession's options carried.
        std::string createShortcut, createTrigger, sessionToken;
        // Counted in call() for a call on the Session interface, whose one method is Close.
        int closes = 0;
        // Calls refused because the caller's /proc entries were closed.
        int refused = 0;
    };
    // Returns a copy made under the lock, since call() writes the record on the portal's thread
    // while the test polls it. A snapshot taken earlier does not change; poll seen() again for
    // newer counts.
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
            // The lock covers just the copy of the path and is released before the signal goes
            // out.
            std::lock_guard guard(lock_);
            session = session_;
        }
        // No destination is given, so the signal is broadcast to whoever subscribed, and the
        // session path inside it says whose shortcut was pressed. The null for a{sv} makes an
        // empty dictionary.
        g_dbus_connection_emit_signal(bus_, nullptr, portalPath, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                      g_variant_new("(osta{sv})", session.c_str(), id.c_str(), guint64(0), nullptr),
                                      nullptr);
        // Emitting only queues the message. The flush writes it out before activate() returns to
        // the test.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    // Turns a unique bus name into the form the portal uses in object paths: ":1.42" becomes
    // "1_42". The leading colon is skipped, and dots become underscores because an object path
    // element may hold only letters, digits and underscores. The sender must therefore be a
    // non-empty name.
    static std::string senderPart(const char* sender)
    {
        std::string part = sender + 1;
        for (char& c : part)
            if (c == '.') c = '_';
        return part;
    }

    // Reads one string from an a{sv} dictionary. "&s" borrows the text from the dictionary, so it
    // is copied into the returned string before the caller releases that. A missing key, or a
    // value that is not a string, gives an empty string.
    static std::string token(GVariant* options, const char* key)
    {
        const char* value = nullptr;
        return g_variant_lookup(options, key, "&s", &value) ? value : "";
    }

    // The second half of a portal call: the method returns a request path at once, and the result
    // follows as a Response signal from that path, sent to the caller alone. Code 0 is success.
    // "@" hands the floating results over to the message, so callers must not release them.
    void respond(const char* sender, const std::string& request, guint32 code, GVariant* results)
    {
        g_dbus_connection_emit_signal(bus_, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", code, results), nullptr);
    }

    // Serves the methods of the registered interfaces. The order of the checks matters: Close is
    // answered first, then a caller that may not be looked at is turned away, and only then are
    // CreateSession and BindShortcuts counted and answered.
    void call(GDBusMethodInvocation* invocation, const char* sender, const char* interface, const char* method,
              GVariant* parameters)
    {
        // Held for the whole call, so a test that has received an outcome finds the matching
        // record complete. The mutex is not recursive: hiddenCaller(), respond() and the other
        // functions used below must not take it.
        std::lock_guard guard(lock_);
        if (std::string(interface) == "org.freedesktop.portal.Session") {
            ++seen_.closes;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // Comes before the session and bind counters, so a refused caller raises refused and
        // leaves sessions and binds as they were.
        if (const std::string why = hiddenCaller(sender); !why.empty()) {
            ++seen_.refused;
            // Here the method call itself fails with a D-Bus error, unlike the refusing kinds,
            // where the call succeeds and the Response carries code 2. The tests see the two as
            // different details.
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       ("Portal operation not allowed: " + why).c_str());
            return;
        }
        // For the sender ":1.42" this ends in "/request/1_42/". The caller's handle_token
        // completes it, which lets a caller work out the path before the reply arrives.
        const std::string requests = std::string(portalPath) + "/request/" + senderPart(sender) + "/";
        GVariantDict results;
        g_variant_dict_init(&results, nullptr);
        if (std::string(method) == "CreateSession") {
            GVariant* options = g_variant_get_child_value(parameters, 0);
            const std::string request = requests + token(options, "handle_token");
            seen_.sessionToken = token(options, "session_handle_token");
            // Built from the caller's own token, and kept in session_ because activate() must name
            // the same session later.
            session_ = std::string(portalPath) + "/session/" + senderPart(sender) + "/" + seen_.sessionToken;
            // Null when the options carry no shortcuts of this type; createShortcut then stays as
            // it was. A found value is a new reference, hence the release below.
            GVariant* offered = g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
            if (offered) {
                readShortcuts(offered, seen_.createShortcut, seen_.createTrigger);
                g_variant_unref(offered);
            }
            g_variant_unref(options);
            ++seen_.sessions;
            // The reply with the request path goes out before the Response from that path;
            // messages on one connection keep their order.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
            // Registered before the Response tells the caller about the session, so a Close sent
            // right after it finds an object. It shares vtable_, and so ends up in call() under
            // the Session interface.
            g_dbus_connection_register_object(bus_, session_.c_str(), sessionInterface_, &vtable_, this, nullptr,
                                              nullptr);
            g_variant_dict_insert(&results, "session_handle", "s", session_.c_str());
            // Only this kind lists bound shortcuts in the session's response, and only if the
            // caller offered one. With the other kinds the key is absent, which leaves the binding
            // to BindShortcuts.
            if (kind_ == Kind::bindingAtCreation && !seen_.createShortcut.empty())
                g_variant_dict_insert_value(&results, "shortcuts", boundList(seen_.createShortcut));
            // A refusal carries the same results as a success, session_handle included. Only the
            // code tells them apart.
            respond(sender, request, kind_ == Kind::refusingSessions ? 2 : 0, g_variant_dict_end(&results));
            return;
        }
        // BindShortcuts
        ++seen_.binds;
        const char* parent = nullptr;
        GVariant* shortcuts = nullptr;
        GVariant* options = nullptr;
        // The "@" values are new references and are released below. The "&s" text is borrowed from
        // parameters, so it is copied into the record. The session handle is skipped with a null.
        g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", nullptr, &shortcuts, &parent, &options);
        seen_.parentWindow = parent;
        readShortcuts(shortcuts, seen_.shortcut, seen_.trigger, &seen_.description);
        g_variant_unref(shortcuts);
        const std::string request = requests + token(options, "handle_token");
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        // Both kinds answer with code 0 and an empty list, so a caller has to read the list to
        // learn that no key was bound.
        const bool bindsNothing = kind_ == Kind::bindingNothing || kind_ == Kind::bindingAtCreation;
        g_variant_dict_insert_value(&results, "shortcuts", boundList(bindsNothing ? "" : seen_.shortcut));
        respond(sender, request, kind_ == Kind::refusingShortcuts ? 2 : 0, g_variant_dict_end(&results));
    }

    // Copies the id and trigger out of an a(sa{sv}) list. An empty list leaves the outputs
    // untouched, and with several entries the last one wins. CreateSession passes no description,
    // as only the one from BindShortcuts is recorded.
    static void readShortcuts(GVariant* shortcuts, std::string& id, std::string& trigger,
                              std::string* description = nullptr)
    {
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const char* name = nullptr;
        GVariant* properties = nullptr;
        // g_variant_iter_next hands out a new reference to the properties on each round, which the
        // loop body must release; the name is only borrowed.
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &name, &properties)) {
            id = name;
            trigger = token(properties, "preferred_trigger");
            if (description) *description = token(properties, "description");
            g_variant_unref(properties);
        }
    }

    // The shortcuts a response reports as bound: this one with Ctrl+Space, or none.
    static GVariant* boundList(const std::string& id)
    {
        GVariantBuilder bound;
        // The type is given up front so that a list with no entries still ends as a valid
        // a(sa{sv}). For "toggle" the result is [('toggle', {'trigger_description':
        // <'Ctrl+Space'>})]. It is returned floating, and the dictionary it is inserted into takes
        // it over.
        g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
        if (!id.empty())
            g_variant_builder_add_parsed(&bound, "(%s, {'trigger_description': <'Ctrl+Space'>})", id.c_str());
        return g_variant_builder_end(&bound);
    }

    // Why the portal will not serve this caller: it cannot open the caller's /proc/N/root, which the kernel
    // keeps from other processes when the caller is non-dumpable. This process may open its own entries
    // whatever it is (and root may open anyone's), so for a caller in this process its dumpable flag is
    // asked, and another caller's entries must open and belong to the caller's user (the kernel gives a
    // non-dumpable process's entries to root).
    std::string hiddenCaller(const char* sender)
    {
        // The bus knows which process is behind a unique name. Blocking here is possible although
        // this is the portal's own thread, because GDBus reads replies on a worker thread.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
            g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!reply) return "Unable to find the caller's process";
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        const std::string entry = "/proc/" + std::to_string(pid);
        // For process 4321 this reads "Unable to open /proc/4321/root". The tests look for this
        // text with their own process id in it.
        const std::string refusal = "Unable to open " + entry + "/root";
        if (static_cast<pid_t>(pid) == ::getpid()) return ProcessPrivacy::sealed() ? refusal : std::string();
        // O_PATH asks for no read access to the directory, so what is tested is whether the kernel
        // lets this process follow the caller's root link at all.
        const int root = ::open((entry + "/root").c_str(), O_PATH | O_CLOEXEC);
        if (root < 0) return refusal;
        ::close(root);
        struct stat info {};
        // lstat looks at the link itself; stat would follow it to the root directory, which
        // normally belongs to root whoever the caller is. A link owned by user 0 for a caller
        // running as user 1000 means non-dumpable and is refused, while for a caller running as
        // root it is normal. An unreadable status gives -1, which counts as not root.
        if (::lstat((entry + "/root").c_str(), &info) != 0 || (info.st_uid == 0 && uidOf(entry) != 0)) return refusal;
        return {};
    }

    // The real user of a process, from its status.
    static long uidOf(const std::string& entry)
    {
        std::ifstream status(entry + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Uid:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
        return -1;
    }

    // Runs on the portal's thread. The object is registered before the well-known name is
    // requested, so a caller that finds the name on the bus also finds the interface behind it.
    void serve()
    {
        bus_ =
            g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        node_ = g_dbus_node_info_new_for_xml(introspection, nullptr);
        // Points into node_, which owns it, so node_ must live as long as sessions can be
        // registered.
        sessionInterface_ = g_dbus_node_info_lookup_interface(node_, "org.freedesktop.portal.Session");
        // The callbacks are plain C function pointers, so the lambdas capture nothing and the
        // portal arrives as the user data given at registration.
        vtable_.method_call = [](GDBusConnection*, const char* sender, const char*, const char* interface,
                                 const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer data) {
            static_cast<FakePortal*>(data)->call(invocation, sender, interface, method, parameters);
        };
        // The only properties declared are the version of GlobalShortcuts and of Settings, so one
        // answer does for both.
        vtable_.get_property = [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                                  gpointer) -> GVariant* { return g_variant_new_uint32(1); };
        // A portal without global shortcuts offers other interfaces on the same object.
        const char* offered = kind_ == Kind::withoutShortcuts ? "org.freedesktop.portal.Settings"
                                                              : "org.freedesktop.portal.GlobalShortcuts";
        g_dbus_connection_register_object(bus_, portalPath, g_dbus_node_info_lookup_interface(node_, offered), &vtable_,
                                          this, nullptr, nullptr);
        GVariant* owned =
            g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
    }

    void end()
    {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(node_);
    }

    // Set once in the constructor, so it is read on the portal's thread without the lock.
    Kind kind_;
    // Guards seen_ and session_, which the portal's thread writes and the test's thread reads.
    std::mutex lock_;
    Seen seen_;
    // The path of the session created last; activate() speaks for that one.
    std::string session_;
    GDBusConnection* bus_ = nullptr;
    GDBusInterfaceInfo* sessionInterface_ = nullptr;
    GDBusInterfaceVTable vtable_{};
    GDBusNodeInfo* node_ = nullptr;
    std::unique_ptr<corvalune::test::LoopThread> thread_;
};

// The staged helper program the app starts.
std::string helperProgram()
{
    // Without CORVALUNE_STAGE the path is empty, and the existence check in the helper test fails
    // there instead of at the start of a program.
    const char* stage = std::getenv("CORVALUNE_STAGE");
    return stage ? std::string(stage) + "/libexec/corvalune-terminal/corvalune-hotkey" : std::string();
}

// This process non-dumpable, as the app makes itself, until the end of the scope.
struct Sealed {
    Sealed() { EXPECT_TRUE(ProcessPrivacy::seal()); }
    ~Sealed() { ProcessPrivacy::unseal(); }
};

class HotKeyPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gio::init();
        setenv("CORVALUNE_VERBOSE", "1", 1);
        // A fatal failure here skips the test body, so serve() does not get to use a null bus
        // address.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "runs under tests/support/gui-run";
    }
};

TEST_F(HotKeyPortalTest, BindsCtrlSpaceInASessionAndEachActivationToggles)
{
    auto portal = std::make_unique<FakePortal>(FakePortal::Kind::working);
    int toggles = 0;
    // Empty means no answer yet, which is what the waits look at; a plain Outcome could not tell
    // that from a real one.
    std::optional<std::pair<Outcome, std::string>> outcome;
    auto hotKey = HotKeyPortal::inProcess();
    hotKey->start([&] { ++toggles; }, [&](Outcome o, const std::string& detail) { outcome.emplace(o, detail); });
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(outcome->first, Outcome::bound) << outcome->second;
    // This is the trigger_description from boundList(), the key the portal says it bound, and not
    // the "CTRL+space" the app asked for.
    EXPECT_EQ(outcome->second, "Ctrl+Space");
    const FakePortal::Seen seen = portal->seen();
    EXPECT_EQ(seen.sessions, 1);
    EXPECT_EQ(seen.shortcut, "toggle");
    EXPECT_EQ(seen.trigger, "CTRL+space");
    EXPECT_FALSE(seen.description.empty());
    EXPECT_EQ(seen.parentWindow, "");
    // The shortcut is offered at CreateSession too (where KDE binds it), in a session KDE names its shortcuts
    // after.
    EXPECT_EQ(seen.createShortcut, "toggle");
    EXPECT_EQ(seen.createTrigger, "CTRL+space");
    EXPECT_EQ(seen.sessionToken, "corvalune_terminal");
    // The working kind lists no shortcuts in its CreateSession response, so the app has to follow
    // up with one BindShortcuts.
    EXPECT_EQ(seen.binds, 1);

    portal->activate("toggle");
    ASSERT_TRUE(spinUntil([&] { return toggles == 1; }));
    // Another id is not ours; the next activation of ours toggles again.
    portal->activate("something-else");
    portal->activate("toggle");
    ASSERT_TRUE(spinUntil([&] { return toggles >= 2; }));
    EXPECT_EQ(toggles, 2);

    // Letting go closes the session, so the desktop frees the key; no activation reaches it afterwards.
    hotKey.reset();
    // The Close is counted on the portal's thread some time after reset() returns, hence a wait
    // and not a single check.
    ASSERT_TRUE(spinUntil([&] { return portal->seen().closes == 1; }));
}

TEST_F(HotKeyPortalTest, WithoutAWorkingPortalTheOutcomeSaysWhy)
{
    struct Row {
        const char* what;
        std::optional<FakePortal::Kind> kind;
        Outcome expected;
        // Only a part of the reported detail, looked for with find(), so the wording around it may
        // vary.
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
        // Success with an empty list of bound shortcuts is no binding.
        {"nothing bound", FakePortal::Kind::bindingNothing, Outcome::notBound, "bound no key for the shortcut"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<FakePortal> portal;
        if (row.kind) portal = std::make_unique<FakePortal>(*row.kind);
        std::optional<std::pair<Outcome, std::string>> outcome;
        // Declared after the portal, so at the end of a row the hot key goes first, with its
        // portal still on the bus. The portal then gives up the name before the next row needs it.
        auto hotKey = HotKeyPortal::inProcess();
        hotKey->start([] {}, [&](Outcome o, const std::string& detail) { outcome.emplace(o, detail); });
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
    // The session gets the address of the store, which therefore has to be declared first and
    // outlive it. A null store, as in later tests, stands for a desktop without GNOME's shortcuts.
    WaylandHotKey session(&store, [] { return HotKeyPortal::inProcess(); });
    int toggles = 0;
    // Capturing spans from before the registration until the binding is reported, so the lines
    // checked below must be written by the time hotKeyBinding() turns to bound.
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
    WaylandHotKey session(&store, [] { return HotKeyPortal::inProcess(); });
    testing::internal::CaptureStderr();
    GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
    // The portal answers code 2, so the binding can become bound only through GNOME's shortcut.
    // The log and the store below confirm that route.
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

// Needs no bus and no portal, hence no fixture: line() writes what the helper prints, and parse()
// reads it back in the app.
TEST(HotKeyHelperLines, EachOutcomeAndActivationCrossTheHelpersOutputIntact)
{
    struct Row {
        Outcome outcome;
        std::string detail, line;
    };
    const Row rows[] = {
        {Outcome::bound, "Ctrl+Space", "bound Ctrl+Space"},
        {Outcome::bound, "", "bound"},
        {Outcome::notBound, "the portal answered that it bound no key",
         "not-bound the portal answered that it bound no key"},
        {Outcome::unavailable, "no global shortcuts portal", "unavailable no global shortcuts portal"},
        // A detail with line breaks stays one line.
        {Outcome::failed, "CreateSession failed:\nAccessDenied", "failed CreateSession failed: AccessDenied"},
    };
    for (const Row& row : rows) {
        const std::string line = HotKeyPortal::line(row.outcome, row.detail);
        EXPECT_EQ(line, row.line);
        const auto message = HotKeyPortal::parse(line);
        ASSERT_TRUE(message) << line;
        EXPECT_FALSE(message->activated);
        EXPECT_EQ(message->outcome, row.outcome) << line;
        // The expected detail is what follows the first space of the line, not row.detail, because
        // a line break comes back as a space: "failed:\nAccessDenied" returns as "failed:
        // AccessDenied". A line without a space, such as "bound", has an empty detail.
        EXPECT_EQ(message->detail,
                  row.line.substr(row.line.find(' ') == std::string::npos ? row.line.size() : row.line.find(' ') + 1));
    }
    ASSERT_TRUE(HotKeyPortal::parse(HotKeyPortal::activatedLine()));
    EXPECT_TRUE(HotKeyPortal::parse(HotKeyPortal::activatedLine())->activated);
    // The first word must match whole and in lower case, so "bounded" and "Bound" are not "bound",
    // and an activation takes no further words.
    for (const char* other : {"", "bounded Ctrl+Space", "activated twice", "Bound"})
        EXPECT_FALSE(HotKeyPortal::parse(other)) << other;
}

TEST_F(HotKeyPortalTest, OnKdeTheShortcutIsBoundAtCreateSessionAndNotAskedForAgain)
{
    FakePortal portal(FakePortal::Kind::bindingAtCreation);
    std::optional<std::pair<Outcome, std::string>> outcome;
    int toggles = 0;
    auto hotKey = HotKeyPortal::inProcess();
    hotKey->start([&] { ++toggles; }, [&](Outcome o, const std::string& detail) { outcome.emplace(o, detail); });
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(outcome->first, Outcome::bound) << outcome->second;
    // Taken from the list in the CreateSession response, the only place where this kind reports a
    // binding.
    EXPECT_EQ(outcome->second, "Ctrl+Space");
    // KDE's BindShortcuts would bind nothing and open its settings page instead.
    EXPECT_EQ(portal.seen().binds, 0);
    portal.activate("toggle");
    ASSERT_TRUE(spinUntil([&] { return toggles == 1; }));
}

TEST_F(HotKeyPortalTest, ANonDumpableCallerIsRefusedAndTheHelperBindsForIt)
{
    FakePortal portal(FakePortal::Kind::working);
    Sealed sealed;
    {
        std::optional<std::pair<Outcome, std::string>> outcome;
        auto hotKey = HotKeyPortal::inProcess();
        hotKey->start([] {}, [&](Outcome o, const std::string& detail) { outcome.emplace(o, detail); });
        ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(outcome->first, Outcome::failed);
        const std::string refusal = "Unable to open /proc/" + std::to_string(getpid()) + "/root";
        EXPECT_NE(outcome->second.find(refusal), std::string::npos) << outcome->second;
        EXPECT_EQ(portal.seen().refused, 1);
        // The refusal came before anything was counted, so the one session expected further down
        // can only be the helper's.
        EXPECT_EQ(portal.seen().sessions, 0);
    }
    // The helper is a process of its own, which the portal may look at: it binds, and each press reaches this
    // process through it.
    ASSERT_TRUE(std::filesystem::exists(helperProgram())) << helperProgram();
    std::optional<std::pair<Outcome, std::string>> outcome;
    int toggles = 0;
    auto hotKey = HotKeyPortal::throughHelper(helperProgram());
    hotKey->start([&] { ++toggles; }, [&](Outcome o, const std::string& detail) { outcome.emplace(o, detail); });
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(outcome->first, Outcome::bound) << outcome->second;
    EXPECT_EQ(outcome->second, "Ctrl+Space");
    // Still the one refusal from the in-process attempt: the helper has another process id, and
    // its /proc entries opened.
    EXPECT_EQ(portal.seen().refused, 1);
    EXPECT_EQ(portal.seen().sessions, 1);
    portal.activate("toggle");
    ASSERT_TRUE(spinUntil([&] { return toggles == 1; }));
    portal.activate("toggle");
    ASSERT_TRUE(spinUntil([&] { return toggles == 2; }));
    // Letting go ends the helper, which closes the session.
    hotKey.reset();
    ASSERT_TRUE(spinUntil([&] { return portal.seen().closes == 1; }, std::chrono::seconds(30)));
}

TEST_F(HotKeyPortalTest, AMissingHelperIsSaidAsSuch)
{
    std::optional<std::pair<Outcome, std::string>> outcome;
    auto hotKey = HotKeyPortal::throughHelper("/nonexistent/corvalune-hotkey");
    hotKey->start([] {}, [&](Outcome o, const std::string& detail) { outcome.emplace(o, detail); });
    // Checked without running the loop: a missing program has to be reported before start()
    // returns.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->first, Outcome::unavailable);
    EXPECT_NE(outcome->second.find("the hot key helper is missing"), std::string::npos) << outcome->second;
}

TEST_F(HotKeyPortalTest, TheAppBindsThroughItsHelperAndSaysWhyWhereTheApplicationItselfIsRefused)
{
    FakePortal portal(FakePortal::Kind::working);
    Sealed sealed;
    struct Row {
        const char* what;
        std::function<std::unique_ptr<HotKeyPortal>()> portal;
        HotKeyBinding binding;
        // Pieces looked for one by one, in no checked order. The second row splits a single
        // message in two, leaving room for whatever the D-Bus error puts between "CreateSession
        // failed: " and the portal's own text.
        std::vector<std::string> logged;
    };
    const Row rows[] = {
        {"through the helper",
         [] { return HotKeyPortal::throughHelper(helperProgram()); },
         HotKeyBinding::bound,
         {"[INFO] Hotkey: bound through the desktop's global shortcuts portal (Ctrl+Space)\n",
          "[INFO] Hotkey: Ctrl+Space shows the terminal\n"}},
        {"from the app itself",
         [] { return HotKeyPortal::inProcess(); },
         HotKeyBinding::notBound,
         {"[INFO] Hotkey: the global shortcuts portal failed: CreateSession failed: ",
          "Portal operation not allowed: Unable to open /proc/" + std::to_string(getpid()) + "/root\n",
          "[ERROR] Hotkey: Ctrl+Space is not bound: the desktop's global shortcuts portal failed; bind "
          "\"corvalune-terminal --toggle\" to Ctrl+Space in the desktop's keyboard settings\n"}},
    };
    for (const Row& row : rows) {
        // A desktop without GNOME's shortcuts, as KDE.
        WaylandHotKey session(nullptr, row.portal);
        // The binding is shared state that outlives a row. Without the reset, the wait below would
        // end at once on the value the previous row left.
        hotKeyBinding() = HotKeyBinding::off;
        testing::internal::CaptureStderr();
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
        // Waits for any result, not for bound, as the rows expect different ones; the exact value
        // is compared afterwards.
        ASSERT_TRUE(spinUntil([&] { return hotKeyBinding().get() != HotKeyBinding::off; }, std::chrono::seconds(30)))
            << row.what;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hotKeyBinding().get(), row.binding) << row.what << "\n" << log;
        for (const std::string& line : row.logged)
            EXPECT_NE(log.find(line), std::string::npos) << row.what << ": " << line << "\n" << log;
        EXPECT_EQ(log.find("another app may own it"), std::string::npos) << log;
    }
}

TEST_F(HotKeyPortalTest, APortalThatBindsNothingIsNotTakenForBound)
{
    FakePortal portal(FakePortal::Kind::bindingNothing);
    {
        // Without GNOME's shortcuts (KDE): not bound, and said so; the session stays for a key the user
        // gives it in the desktop's settings.
        WaylandHotKey session(nullptr, [] { return HotKeyPortal::inProcess(); });
        // Put back to off so that the wait sees this registration's result and not one left by an
        // earlier test.
        hotKeyBinding() = HotKeyBinding::off;
        int toggles = 0;
        testing::internal::CaptureStderr();
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [&] { ++toggles; });
        ASSERT_TRUE(spinUntil([] { return hotKeyBinding().get() != HotKeyBinding::off; }, std::chrono::seconds(30)));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::notBound) << log;
        EXPECT_NE(log.find("[INFO] Hotkey: the desktop's global shortcuts portal bound no key for \"Show or hide the "
                           "terminal\""),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[ERROR] Hotkey: Ctrl+Space is not bound; give \"Show or hide the terminal\" a key in the "
                           "desktop's shortcut settings\n"),
                  std::string::npos)
            << log;
        // The lines of a successful binding must be absent too, since the portal answered code 0
        // and only its empty list says otherwise.
        EXPECT_EQ(log.find("bound through the desktop's global shortcuts portal"), std::string::npos) << log;
        EXPECT_EQ(log.find("Ctrl+Space shows the terminal"), std::string::npos) << log;
        portal.activate("toggle");
        ASSERT_TRUE(spinUntil([&] { return toggles == 1; }));
        // The toggle above shows the session is still listened to, and this shows it was not
        // closed when the portal bound nothing.
        EXPECT_EQ(portal.seen().closes, 0);
    }
    {
        // With GNOME's shortcuts: the key goes there instead.
        FakeStore store;
        WaylandHotKey session(&store, [] { return HotKeyPortal::inProcess(); });
        hotKeyBinding() = HotKeyBinding::off;
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::controlSpace, [] {});
        ASSERT_TRUE(spinUntil([] { return hotKeyBinding().get() != HotKeyBinding::off; }, std::chrono::seconds(30)));
        // The portal gives the same empty answer as in the first block, where the result was
        // notBound. The store makes the difference: the key is installed there.
        EXPECT_EQ(hotKeyBinding().get(), HotKeyBinding::bound);
        EXPECT_TRUE(GnomeShortcut::isInstalled(store));
    }
}

} // namespace
} // namespace corvalune::app
