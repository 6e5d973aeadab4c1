#pragma once
// A private settings world for the window's tests: a settings file in a temporary folder, its own
// notification centre (counting the preferences-changed notifications), a fake login item and the
// services bundle the pages take.

#include "Corvalune/window/WindowServices.hpp"

#include "support/TempFolder.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>

namespace corvalune::test {

using app::NotchScreenMetrics;
using app::NotificationCenter;
using app::Preferences;
using app::UserDefaults;

class FakeLoginItems : public app::LoginItemService {
public:
    bool isPackaged() const override { return packaged; }
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value) override
    {
        calls.push_back(value);
        if (fails) return false;
        enabled = value;
        return true;
    }
    bool packaged = false;
    bool enabled = false;
    bool fails = false;
    std::vector<bool> calls;
};

// A settings file's bytes as they are, damaged ones too.
struct RawSettings {
    std::string text;
};

class WindowWorld {
public:
    // `stored`: the settings file's contents before the store opens it (none: no file).
    explicit WindowWorld(const nlohmann::json& stored = nullptr)
    {
        if (!stored.is_null()) std::ofstream(file()) << stored.dump();
        open();
    }
    explicit WindowWorld(const RawSettings& stored)
    {
        std::ofstream(file()) << stored.text;
        open();
    }
    ~WindowWorld() { changes.disconnect(); }

    void open()
    {
        defaults = std::make_unique<UserDefaults>(file());
        defaults->registerDefaults(Preferences::registeredDefaults());
        preferences = std::make_unique<Preferences>(*defaults, center);
        preferences->load();
        changes = center.observe(Preferences::didChangeNotification, [this] { ++notifications; });
        services = std::make_unique<app::WindowServices>(
            app::WindowServices{*preferences, *defaults, loginItems, plugins, center, [this] { return metrics; }});
    }

    std::filesystem::path file() const { return folder / "settings.json"; }
    // The file as stored now (null when there is none).
    nlohmann::json onDisk() const
    {
        std::ifstream in(file());
        if (!in) return nullptr;
        return nlohmann::json::parse(in, nullptr, false);
    }

    TempFolder folder{"cv-window"};
    NotificationCenter center;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    FakeLoginItems loginItems;
    app::WindowPlugins plugins;
    std::optional<NotchScreenMetrics> metrics;
    std::unique_ptr<app::WindowServices> services;
    int notifications = 0;
    sigc::connection changes;
};

} // namespace corvalune::test
