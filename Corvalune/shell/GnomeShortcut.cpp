#include "Corvalune/shell/GnomeShortcut.hpp"

#include <giomm/settings.h>
#include <giomm/settingsschemasource.h>
#include <glibmm/shell.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace corvalune::app {

namespace {

constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* listKey = "custom-keybindings";

bool isGnomeSession()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop) return false;
    const std::string names = std::string(":") + desktop + ":";
    return names.find(":GNOME:") != std::string::npos;
}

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
    std::string value(const std::string& path, const std::string& key) override
    {
        return entry(path)->get_string(key);
    }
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

private:
    Glib::RefPtr<Gio::Settings> entry(const std::string& path)
    {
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
    if (!source || !source->lookup(listSchema, true) || !source->lookup(entrySchema, true)) return nullptr;
    return std::make_unique<GSettingsStore>();
}

std::string GnomeShortcut::command(const std::string& program) { return Glib::shell_quote(program) + " --toggle"; }

void GnomeShortcut::install(Store& store, const std::string& program)
{
    store.setValue(path, "name", name);
    store.setValue(path, "command", command(program));
    store.setValue(path, "binding", binding);
    auto paths = store.paths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(path);
        store.setPaths(paths);
    }
}

void GnomeShortcut::remove(Store& store)
{
    auto paths = store.paths();
    const auto kept = std::remove(paths.begin(), paths.end(), std::string(path));
    if (kept != paths.end()) {
        paths.erase(kept, paths.end());
        store.setPaths(paths);
    }
    for (const char* key : {"name", "command", "binding"}) store.reset(path, key);
}

bool GnomeShortcut::isInstalled(Store& store)
{
    auto paths = store.paths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

} // namespace corvalune::app
