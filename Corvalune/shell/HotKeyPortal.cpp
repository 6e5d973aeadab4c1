/*
 * Binds the shortcut by talking to the portal over D-Bus, and defines the text lines that carry
 * outcomes and activations between helper and app. DirectPortal owns one Session, which checks
 * that the interface exists, creates a portal session and, unless that answer already lists the
 * shortcut, binds it. Each portal request is answered twice: a method reply, then a Response
 * signal on a request object, whose handler starts the next step. Session callbacks hold weak
 * pointers, so an answer that arrives after the owner is gone does nothing.
 */
#include "Corvalune/shell/HotKeyPortal.hpp"

#include "platform/AppLocation.hpp"

#include <gio/gio.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

namespace corvalune::app {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
// A portal started on demand, or one that asks the user, may take a while to answer a call.
constexpr int callTimeout = 30000;

std::string messageOf(GError* error) { return error && error->message ? error->message : "unknown error"; }

// A text or object path from a results dictionary; empty when absent.
std::string stringIn(GVariant* dictionary, const char* key)
{
    // Both types are accepted because a portal may send session_handle as a plain string or as an
    // object path. A value of another type reads as absent.
    std::string text;
    if (GVariant* value = g_variant_lookup_value(dictionary, key, nullptr)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
    }
    return text;
}

// What the desktop says the shortcut's trigger is, from the shortcuts a response reports as bound; nothing
// when the shortcut is not among them.
std::optional<std::string> triggerIn(GVariant* results)
{
    // An entry without trigger_description still gives an engaged, empty string, so callers must
    // test the optional and not the text: bound without a description differs from not listed. The
    // first matching entry wins; the loop runs on because each properties value it is handed must
    // be released.
    std::optional<std::string> trigger;
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (!shortcuts) return trigger;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        if (!trigger && std::string(id) == HotKeyPortal::shortcutId)
            trigger = stringIn(properties, "trigger_description");
        g_variant_unref(properties);
    }
    g_variant_unref(shortcuts);
    return trigger;
}

// The one shortcut, as CreateSession's options and BindShortcuts carry it.
GVariant* shortcutList()
{
    // Each call builds a new floating variant that the message it is put into takes over, so one
    // result cannot be kept and used for both calls.
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(HotKeyPortal::description));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(HotKeyPortal::preferredTrigger));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", HotKeyPortal::shortcutId, &properties);
    return g_variant_builder_end(&shortcuts);
}

// Used in both directions, by line() and parse(), so an Outcome needs its row here. A word must
// hold no space, since parse() cuts at the first one, and must differ from activatedLine().
constexpr std::pair<HotKeyPortal::Outcome, const char*> outcomeWords[] = {
    {HotKeyPortal::Outcome::bound, "bound"},
    {HotKeyPortal::Outcome::notBound, "not-bound"},
    {HotKeyPortal::Outcome::unavailable, "unavailable"},
    {HotKeyPortal::Outcome::failed, "failed"},
};

// Must be owned by a shared_ptr, since weak_from_this() gives an empty pointer otherwise and the
// callbacks would then do nothing. Steps run one after another, so a single responseWatch and
// onResponse serve both requests.
struct Session : std::enable_shared_from_this<Session> {
    using Outcome = HotKeyPortal::Outcome;
    using Report = HotKeyPortal::Report;
    static constexpr const char* shortcutId = HotKeyPortal::shortcutId;
    static constexpr const char* sessionToken = HotKeyPortal::sessionToken;
    using Reply = std::function<void(GVariant* reply, GError* error)>;
    using Response = std::function<void(guint32 code, GVariant* results)>;

    // Holds one reference of its own, released in the destructor; null until a bus is given or
    // found.
    GDBusConnection* bus = nullptr;
    std::function<void()> onToggle;
    Report report;
    std::string handle; // the portal session, once created
    guint responseWatch = 0;
    guint activatedWatch = 0;
    Response onResponse;
    int tokens = 0;

    ~Session()
    {
        close();
        if (bus) g_object_unref(bus);
    }

    void finish(Outcome outcome, const std::string& detail)
    {
        // The report is moved out before it runs, so later calls return at once, and a report that
        // destroys the portal does not destroy the function it is running in.
        if (!report) return;
        Report once = std::move(report);
        report = nullptr;
        once(outcome, detail);
    }

    std::string nextToken() { return "corvalune" + std::to_string(++tokens); }

    // Where the portal answers a request with this token (the Request interface's rule).
    std::string requestPath(const std::string& token) const
    {
        // The unique name loses its colon and its dots become underscores: ":1.42" with token
        // "corvalune1" gives /org/freedesktop/portal/desktop/request/1_42/corvalune1.
        std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
        if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.') c = '_';
        return std::string(portalPath) + "/request/" + sender + "/" + token;
    }

    // Each subscription gets its own heap copy, which GLib frees through freeWeak once the
    // subscription is gone.
    std::weak_ptr<Session>* weakSelf() { return new std::weak_ptr<Session>(weak_from_this()); }
    static void freeWeak(gpointer data) { delete static_cast<std::weak_ptr<Session>*>(data); }

    void call(const char* path, const char* interface, const char* method, GVariant* parameters,
              const GVariantType* replyType, Reply done)
    {
        struct Pending {
            std::weak_ptr<Session> self;
            Reply done;
        };
        // The done functions capture a raw this; locking self first keeps the Session alive while
        // one runs. If the Session is gone, the reply is still finished and released here, but
        // done is not called.
        auto* pending = new Pending{weak_from_this(), std::move(done)};
        g_dbus_connection_call(
            bus, portalName, path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE, callTimeout,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (auto self = pending->self.lock()) pending->done(reply, error);
                if (reply) g_variant_unref(reply);
                if (error) g_error_free(error);
                delete pending;
            },
            pending);
    }

    // The next Response on the request with this token goes to handler.
    void awaitResponse(const std::string& path, Response handler)
    {
        // Drops the watch of the previous request, or of the expected path when the portal named
        // another one.
        if (responseWatch) g_dbus_connection_signal_unsubscribe(bus, responseWatch);
        onResponse = std::move(handler);
        responseWatch = g_dbus_connection_signal_subscribe(
            bus, portalName, requestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
               gpointer data) {
                auto self = static_cast<std::weak_ptr<Session>*>(data)->lock();
                if (!self || !self->onResponse || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
                guint32 code = 0;
                GVariant* results = nullptr;
                g_variant_get(parameters, "(u@a{sv})", &code, &results);
                // Taken out before it runs, because the handler may start the next request:
                // CreateSession's handler calls bind(), which stores a new onResponse. Clearing
                // the member afterwards would lose that one and leave BindShortcuts without an
                // answer.
                Response handler = std::move(self->onResponse);
                self->onResponse = nullptr;
                handler(code, results);
                g_variant_unref(results);
            },
            weakSelf(), &Session::freeWeak);
    }

    // Asks on the request path the token gives; a portal that names another path is followed there.
    void request(const char* method, GVariant* parameters, const std::string& token, Response handler)
    {
        // The path is worked out and watched before the call goes out, since the Response may come
        // as soon as the portal has the request. callTimeout limits the wait for the method reply
        // only; the user can take longer to answer the Response.
        const std::string expected = requestPath(token);
        awaitResponse(expected, std::move(handler));
        call(portalPath, shortcutsInterface, method, parameters, G_VARIANT_TYPE("(o)"),
             [this, expected, method = std::string(method)](GVariant* reply, GError* error) {
                 if (error) {
                     finish(Outcome::failed, method + " failed: " + messageOf(error));
                     return;
                 }
                 const char* path = nullptr;
                 g_variant_get(reply, "(&o)", &path);
                 // An empty onResponse means the answer has already been handled, so there is
                 // nothing left to move to the other path.
                 if (expected != path && onResponse) awaitResponse(path, std::move(onResponse));
             });
    }

    void start()
    {
        // Reading the version property serves as the probe: the number itself is not used, and an
        // error reply means unavailable, not failed.
        call(portalPath, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", shortcutsInterface, "version"),
             G_VARIANT_TYPE("(v)"), [this](GVariant*, GError* error) {
                 if (error) {
                     finish(Outcome::unavailable, "no global shortcuts portal (" + messageOf(error) + ")");
                     return;
                 }
                 createSession();
             });
    }

    // The shortcut goes in CreateSession's options too: KDE Plasma 5.27 binds it there (and reports it in the
    // response), while its BindShortcuts binds nothing. Other portals ignore the option and bind on
    // BindShortcuts.
    void createSession()
    {
        const std::string token = nextToken();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken));
        g_variant_builder_add(&options, "{sv}", "shortcuts", shortcutList());
        request("CreateSession", g_variant_new("(a{sv})", &options), token, [this](guint32 code, GVariant* results) {
            handle = stringIn(results, "session_handle");
            // The handle goes into bind()'s message as an object path, which GLib requires to be
            // well formed, so it is checked before that step.
            if (code != 0 || !g_variant_is_object_path(handle.c_str())) {
                finish(Outcome::failed, "the portal created no session (response " + std::to_string(code) + ")");
                return;
            }
            // Subscribed before the outcome is reported or the key is bound, so that the first
            // press is not missed.
            watchActivations();
            if (const auto trigger = triggerIn(results)) {
                finish(Outcome::bound, *trigger);
                return;
            }
            bind();
        });
    }

    void watchActivations()
    {
        // The signal comes from the portal's one shared object path, so the handler compares
        // session handle and shortcut id itself. The locked self also keeps onToggle alive if the
        // action destroys the portal.
        activatedWatch = g_dbus_connection_signal_subscribe(
            bus, portalName, shortcutsInterface, "Activated", portalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
               gpointer data) {
                auto self = static_cast<std::weak_ptr<Session>*>(data)->lock();
                if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
                const char* session = nullptr;
                const char* id = nullptr;
                g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
                if (self->handle == session && std::string(id) == shortcutId && self->onToggle) self->onToggle();
            },
            weakSelf(), &Session::freeWeak);
    }

    void bind()
    {
        // A second token, "corvalune2" after CreateSession's "corvalune1", gives this request a
        // path of its own.
        const std::string token = nextToken();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        GVariant* parameters = g_variant_new("(o@a(sa{sv})sa{sv})", handle.c_str(), shortcutList(), "", &options);
        request("BindShortcuts", parameters, token, [this](guint32 code, GVariant* results) {
            if (code != 0) {
                finish(Outcome::failed,
                       code == 1 ? "the user declined the shortcut"
                                 : "the portal did not bind the shortcut (response " + std::to_string(code) + ")");
                return;
            }
            // Success with the shortcut missing from the answer binds nothing.
            if (const auto trigger = triggerIn(results)) {
                finish(Outcome::bound, *trigger);
                return;
            }
            finish(Outcome::notBound, "the portal answered that it bound no key for the shortcut");
        });
    }

    void close()
    {
        // May run twice, from ~DirectPortal and then from ~Session: the watches are zeroed and the
        // handle cleared, so the second run sends nothing.
        if (!bus) return;
        if (responseWatch) g_dbus_connection_signal_unsubscribe(bus, responseWatch);
        if (activatedWatch) g_dbus_connection_signal_unsubscribe(bus, activatedWatch);
        responseWatch = activatedWatch = 0;
        onResponse = nullptr;
        if (!handle.empty()) {
            g_dbus_connection_call(bus, portalName, handle.c_str(), sessionInterface, "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            // Sent before this returns: the helper exits right after.
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            handle.clear();
        }
    }
};

class DirectPortal final : public HotKeyPortal {
public:
    explicit DirectPortal(Glib::RefPtr<Gio::DBus::Connection> bus) : session_(std::make_shared<Session>())
    {
        // Takes a reference of its own to match the unref in ~Session; the one from g_bus_get_sync
        // in start() is already owned.
        if (bus) session_->bus = G_DBUS_CONNECTION(g_object_ref(bus->gobj()));
    }
    // Closes at once instead of leaving it to ~Session: when a report or toggle destroys this
    // object, the running callback still holds the Session, which would otherwise live until that
    // callback returns.
    ~DirectPortal() override { session_->close(); }

    void start(std::function<void()> onToggle, Report report) override
    {
        session_->onToggle = std::move(onToggle);
        session_->report = std::move(report);
        // Without a bus the report runs before start() returns; the other outcomes come later from
        // the main loop.
        if (!session_->bus) {
            GError* error = nullptr;
            session_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!session_->bus) {
                session_->finish(Outcome::unavailable, "no session bus (" + messageOf(error) + ")");
                if (error) g_error_free(error);
                return;
            }
        }
        session_->start();
    }

private:
    std::shared_ptr<Session> session_;
};

} // namespace

std::unique_ptr<HotKeyPortal> HotKeyPortal::inProcess(Glib::RefPtr<Gio::DBus::Connection> bus)
{
    return std::make_unique<DirectPortal>(std::move(bus));
}

std::string HotKeyPortal::helperPath()
{
    char exe[PATH_MAX];
    // An empty path makes the portal from throughHelper report unavailable when it starts.
    if (!realpath("/proc/self/exe", exe)) return {};
    return (AppLocation::prefixOf(exe) / AppLocation::helperFolder / "corvalune-hotkey").string();
}

std::string HotKeyPortal::line(Outcome outcome, const std::string& detail)
{
    // For example, bound with "Ctrl+Space" gives "bound Ctrl+Space", and an empty detail gives
    // just "bound". The caller adds the line break.
    std::string text;
    for (const auto& [value, word] : outcomeWords)
        if (value == outcome) text = word;
    if (!detail.empty()) text += ' ';
    // One line each: a detail never breaks it.
    for (char c : detail) text += c == '\n' || c == '\r' ? ' ' : c;
    return text;
}

std::string HotKeyPortal::activatedLine() { return "activated"; }

std::optional<HotKeyPortal::Message> HotKeyPortal::parse(const std::string& line)
{
    if (line == activatedLine()) return Message{true, Outcome::bound, {}};
    // Only the first space separates, so "failed no reply" gives the detail "no reply". With no
    // space, find returns npos and substr takes the whole line as the word; the detail needs its
    // own check, because npos + 1 wraps to 0 and would return the word again.
    const auto space = line.find(' ');
    const std::string word = line.substr(0, space);
    for (const auto& [value, name] : outcomeWords)
        if (word == name)
            return Message{false, value, space == std::string::npos ? std::string() : line.substr(space + 1)};
    return std::nullopt;
}

} // namespace corvalune::app
