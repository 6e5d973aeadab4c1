/*
 * Keeps the app's key as one entry among GNOME's custom keyboard shortcuts. An entry is a settings
 * path in a shared list plus a name, a command and a binding stored under that path. Installing,
 * removing and looking it up go through the Store interface, which is backed here by GSettings and
 * is handed out only in a GNOME session that has both schemas. Accelerators are parsed before they
 * are compared, so different spellings of one key count as the same, and entries other than the
 * app's own are read but not changed.
 */
#include "Corvalune/shell/GnomeShortcut.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <giomm/settings.h>
#include <giomm/settingsschemasource.h>
#include <glibmm/shell.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

namespace corvalune::app {

namespace {

constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
// This schema has no fixed place of its own: each shortcut is an instance of it at its own path,
// which is why entry() passes one.
constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* listKey = "custom-keybindings";

bool isGnomeSession()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop) return false;
    // The variable is a colon-separated list. With colons added at both ends only a whole name
    // matches: "ubuntu:GNOME" does, "X-GNOME" does not.
    const std::string names = std::string(":") + desktop + ":";
    return names.find(":GNOME:") != std::string::npos;
}

// Each write is followed by g_settings_sync(), which waits until it has been handed to the
// backend; GSettings otherwise writes later, from its own queue.
class GSettingsStore : public GnomeShortcut::Store {
public:
    GSettingsStore() : list_(Gio::Settings::create(listSchema)) {}

    std::vector<std::string> paths() override
    {
        std::vector<Glib::ustring> values = list_->get_string_array(listKey);
        return {values.begin(), values.end()};
    }
    void setPaths(const std::vector<std::string>& paths) override
    {
        list_->set_string_array(listKey, std::vector<Glib::ustring>(paths.begin(), paths.end()));
        g_settings_sync();
    }
    std::string value(const std::string& path, const std::string& key) override { return entry(path)->get_string(key); }
    void setValue(const std::string& path, const std::string& key, const std::string& value) override
    {
        entry(path)->set_string(key, value);
        g_settings_sync();
    }
    void reset(const std::string& path, const std::string& key) override
    {
        entry(path)->reset(key);
        g_settings_sync();
    }
    bool pathsAreAList() override
    {
        // GSettings reads a value of another type as the default, so the stored one is asked of the backend.
        GSettingsBackend* backend = nullptr;
        gchar* folder = nullptr;
        g_object_get(list_->gobj(), "backend", &backend, "path", &folder, nullptr);
        // No stored value counts as fitting: the user has no custom shortcuts yet, and setPaths()
        // may create the list.
        bool fits = true;
        if (backend && folder) {
            const std::string key = std::string(folder) + listKey;
            GVariant* stored =
                G_SETTINGS_BACKEND_GET_CLASS(backend)->read(backend, key.c_str(), G_VARIANT_TYPE_ANY, FALSE);
            if (stored) {
                fits = g_variant_is_of_type(stored, G_VARIANT_TYPE_STRING_ARRAY);
                g_variant_unref(stored);
            }
        }
        // g_object_get() handed over a copy of the path and a reference to the backend, so both
        // are given back here.
        g_free(folder);
        if (backend) g_object_unref(backend);
        return fits;
    }

private:
    Glib::RefPtr<Gio::Settings> entry(const std::string& path)
    {
        // Indexing makes an empty pointer for a new path, filled on first use; later calls for
        // that path share the same object.
        auto& settings = entries_[path];
        if (!settings) settings = Gio::Settings::create(entrySchema, path);
        return settings;
    }

    Glib::RefPtr<Gio::Settings> list_;
    std::map<std::string, Glib::RefPtr<Gio::Settings>> entries_;
};

} // namespace

std::unique_ptr<GnomeShortcut::Store> GnomeShortcut::gnomeSettings()
{
    if (!isGnomeSession()) return nullptr;
    auto source = Gio::SettingsSchemaSource::get_default();
    // Creating settings for a schema that is not installed ends the program, so both are looked up
    // first, parent sources included.
    if (!source || !source->lookup(listSchema, true) || !source->lookup(entrySchema, true)) return nullptr;
    return std::make_unique<GSettingsStore>();
}

// The quotes keep a path with spaces as one word: /opt/my app/run becomes '/opt/my app/run'
// --toggle. install() compares this exact text to see whether the program has moved.
std::string GnomeShortcut::command(const std::string& program) { return Glib::shell_quote(program) + " --toggle"; }

namespace {

// GTK asks the display what <Primary> means; in GNOME's settings it is always Ctrl, and no display is needed.
void parseAccelerator(std::string accelerator, guint& key, GdkModifierType& modifiers)
{
    for (std::size_t at; (at = accelerator.find("<Primary>")) != std::string::npos;)
        accelerator.replace(at, 9, "<Control>");
    gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
}

} // namespace

// Makes the text shown to the user: "<Primary>space" is parsed as the key space with Control and
// becomes "Ctrl+Space". Text that names no key gives an empty string, which GlobalHotKey takes to
// mean that the shortcut has no key.
std::string GnomeShortcut::keyLabel(const std::string& accelerator)
{
    guint key = 0;
    GdkModifierType modifiers{};
    parseAccelerator(accelerator, key, modifiers);
    if (key == 0) return {};
    std::string label;
    const std::pair<GdkModifierType, const char*> names[] = {
        {GDK_SUPER_MASK, "Super"}, {GDK_CONTROL_MASK, "Ctrl"}, {GDK_MOD1_MASK, "Alt"}, {GDK_SHIFT_MASK, "Shift"}};
    // The order of the table, not of the accelerator, sets the order of the label: "<Shift><Alt>t"
    // becomes "Alt+Shift+T".
    for (const auto& [mask, text] : names)
        if (modifiers & mask) label += std::string(text) + "+";
    const char* keyName = gdk_keyval_name(gdk_keyval_to_upper(key));
    if (!keyName) return {};
    std::string name = keyName;
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return label + name;
}

namespace {

// The key an accelerator names, in one form for every way of writing it ("<Ctrl>Space", "<Primary>space").
std::optional<std::pair<guint, GdkModifierType>> parsedKey(const std::string& accelerator)
{
    guint key = 0;
    GdkModifierType modifiers{};
    parseAccelerator(accelerator, key, modifiers);
    if (key == 0) return std::nullopt;
    // Lower case makes "<Control>T" and "<Primary>t" the same pair, t with Control.
    return std::pair{gdk_keyval_to_lower(key), modifiers};
}

} // namespace

// Leaves the entry in place with the current command, or says why it could not. A list of the
// wrong type is refused with nothing written. A new entry whose key is taken is not written
// either, while an existing one stays and is reported as a conflict.
GnomeShortcut::Installed GnomeShortcut::install(Store& store, const std::string& program)
{
    Installed result;
    if (!store.pathsAreAList()) {
        result.kind = Installed::Kind::refused;
        return result;
    }
    auto paths = store.paths();
    const bool listed = std::find(paths.begin(), paths.end(), path) != paths.end();
    // Another shortcut in the list with the same key as ours (ours as it is, or Ctrl+Space for a new one).
    auto otherWith = [&](const std::string& accelerator) -> std::optional<std::string> {
        const auto key = parsedKey(accelerator);
        if (!key) return std::nullopt;
        for (const auto& other : paths) {
            // Our own path is skipped, or the entry would conflict with itself. A binding that
            // does not parse gives no value and so never equals the key.
            if (other != path && parsedKey(store.value(other, "binding")) == key) return store.value(other, "name");
        }
        return std::nullopt;
    };
    if (!listed) {
        if (auto other = otherWith(binding)) {
            result.kind = Installed::Kind::conflict;
            result.otherName = *other;
            return result;
        }
        store.setValue(path, "name", name);
        store.setValue(path, "command", command(program));
        store.setValue(path, "binding", binding);
        // The path joins the list last, so the entry is complete by the time the list names it.
        paths.push_back(path);
        store.setPaths(paths);
    } else if (store.value(path, "command") != command(program)) {
        // The program moved; the name and key are left as the user may have set them.
        store.setValue(path, "command", command(program));
    }
    // Read back from the store rather than assumed, as an entry that was already listed may carry
    // the user's own name and key.
    result.name = store.value(path, "name");
    result.binding = store.value(path, "binding");
    result.keyLabel = keyLabel(result.binding);
    // A new entry was checked before it was written; a listed one can be checked only now that its
    // key has been read.
    if (listed) {
        if (auto other = otherWith(result.binding)) {
            result.kind = Installed::Kind::conflict;
            result.otherName = *other;
        }
    }
    return result;
}

void GnomeShortcut::remove(Store& store)
{
    // A value that is not a list would read as the default, and writing it back would replace what
    // is stored.
    if (!store.pathsAreAList()) return;
    auto paths = store.paths();
    // Closes the gap and drops every copy of the path: [a, ours, b] becomes [a, b]. The list is
    // written only if something was dropped.
    const auto kept = std::remove(paths.begin(), paths.end(), std::string(path));
    if (kept != paths.end()) {
        paths.erase(kept, paths.end());
        store.setPaths(paths);
    }
    // Done even when the path was not listed, so values left under it are cleared too.
    for (const char* key : {"name", "command", "binding"}) store.reset(path, key);
}

// Only the list decides: an entry counts as installed even if its key is empty or its command is
// out of date, which install() then sorts out.
bool GnomeShortcut::isInstalled(Store& store)
{
    auto paths = store.paths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

} // namespace corvalune::app
