#pragma once
// The system-wide Ctrl+Space. In an X11 session: a passive grab on the root window, so it works while any
// app has the keyboard; each press runs the one installed action later on the main loop, and the repeats
// of a held key do nothing. A refused grab (another client owns the key) is logged with the X error code.
// In a Wayland session an X grab sees only keys typed into X windows: there the key is bound through the
// desktop's global shortcuts portal where it has one, else as GNOME's own custom shortcut running
// `corvalune-terminal --toggle`, which reaches the same action over the bus. How it is bound, or why not,
// is logged and published for the settings window. Main thread only.

#include "Corvalune/shell/GnomeShortcut.hpp"
#include "Corvalune/shell/HotKeyPortal.hpp"
#include "Corvalune/shell/HotKeyRepeatFilter.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune::app {

class GlobalHotKey {
public:
    enum class Preset { controlSpace, off };

    static GlobalHotKey& shared();

    // Installs action and makes preset the one in force; the key is grabbed again only when the preset
    // changed or the last attempt failed. Failures are logged, not returned.
    void registerPreset(Preset preset, std::function<void()> action);

    const std::optional<Preset>& registered() const { return registered_; }

    static std::string_view rawValue(Preset preset) { return preset == Preset::off ? "off" : "controlSpace"; }

    // Where the hot key is bound and where a Wayland session's shortcut lives; the tests give their own.
    struct Desktop {
        bool wayland = false;
        std::function<std::unique_ptr<GnomeShortcut::Store>()> gnomeShortcuts;
        std::function<std::unique_ptr<HotKeyPortal>()> portal; // none: do not ask a portal
        std::string program; // what the desktop's shortcut runs
    };
    static Desktop currentDesktop();
    void setDesktop(Desktop desktop) { desktop_ = std::move(desktop); }

private:
    GlobalHotKey() : desktop_(currentDesktop()) {}
    struct Grab {
        int keycode = 0;
    };

    bool installHandler();
    // Grabs Ctrl+Space with every combination of the lock modifiers; the X error code, 0 on success.
    int grab(Grab& result);
    void ungrab(const Grab& grab);
    void dispatch();
    // Takes back what the last registration bound.
    void release();
    void removeGnomeShortcut();
    bool registerGrab();
    // portalFailed: the desktop has a shortcuts portal, which failed.
    bool registerOnWayland(bool portalFailed = false);
    // Puts GNOME's shortcut in place, or finds it there; false (said in the log) when it cannot bind.
    bool bindAsGnomeShortcut(GnomeShortcut::Store& store);
    void onPortalOutcome(HotKeyPortal::Outcome outcome, const std::string& detail);
    bool hasGnomeShortcuts() const;
    void bound();

    std::optional<Grab> hotKeyRef_;
    bool handlerRef_ = false;
    std::optional<Preset> registered_;
    std::function<void()> action_;
    // A held key sends repeats; only the first press acts.
    app::HotKeyRepeatFilter repeats_;
    Desktop desktop_;
    std::unique_ptr<HotKeyPortal> portal_;
    // The key that opens the island once bound: GNOME's shortcut may carry another the user gave it.
    std::string boundKey_ = "Ctrl+Space";

    friend struct GlobalHotKeyFilter;
};

} // namespace corvalune::app
