#pragma once
// The hot key as a Wayland session sees it: GNOME's custom shortcuts in memory, and the process-wide hot key
// told it runs in such a session, with that store (or none) and, where given, a global shortcuts portal.

#include "Corvalune/shell/GlobalHotKey.hpp"
#include "Corvalune/shell/GnomeShortcut.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvalune::app::test {

class FakeStore : public GnomeShortcut::Store {
public:
    std::vector<std::string> list;
    std::map<std::string, std::map<std::string, std::string>> values;
    int listWrites = 0;

    std::vector<std::string> paths() override { return list; }
    void setPaths(const std::vector<std::string>& paths) override
    {
        list = paths;
        ++listWrites;
    }
    std::string value(const std::string& path, const std::string& key) override { return values[path][key]; }
    void setValue(const std::string& path, const std::string& key, const std::string& value) override
    {
        values[path][key] = value;
    }
    void reset(const std::string& path, const std::string& key) override { values[path].erase(key); }
};

struct WaylandHotKey {
    explicit WaylandHotKey(FakeStore* store, std::function<std::unique_ptr<HotKeyPortal>()> portal = nullptr)
    {
        GlobalHotKey::Desktop desktop;
        desktop.wayland = true;
        desktop.program = "/usr/bin/corvalune-terminal";
        desktop.portal = std::move(portal);
        desktop.gnomeShortcuts = [store]() -> std::unique_ptr<GnomeShortcut::Store> {
            if (!store) return nullptr;
            // A view of the same fake, as GNOME's settings are one store however often opened.
            struct View : GnomeShortcut::Store {
                FakeStore& s;
                explicit View(FakeStore& store) : s(store) {}
                std::vector<std::string> paths() override { return s.paths(); }
                void setPaths(const std::vector<std::string>& p) override { s.setPaths(p); }
                std::string value(const std::string& p, const std::string& k) override { return s.value(p, k); }
                void setValue(const std::string& p, const std::string& k, const std::string& v) override
                {
                    s.setValue(p, k, v);
                }
                void reset(const std::string& p, const std::string& k) override { s.reset(p, k); }
            };
            return std::make_unique<View>(*store);
        };
        GlobalHotKey::shared().setDesktop(desktop);
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::off, nullptr);
    }
    ~WaylandHotKey()
    {
        GlobalHotKey::shared().registerPreset(GlobalHotKey::Preset::off, nullptr);
        GlobalHotKey::shared().setDesktop({});
    }
};

} // namespace corvalune::app::test
