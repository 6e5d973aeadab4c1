#pragma once
// The system-wide Ctrl+Space: an X11 passive grab on the root window, so it works while any app has the
// keyboard. Each press runs the one installed action later on the main loop; the repeats of a held key
// do nothing. A refused grab (another client owns the key) is logged with the X error code. Main thread
// only.

#include "Corvalune/shell/HotKeyRepeatFilter.hpp"

#include <functional>
#include <optional>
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
    // How many times the event filter was installed (once for the life of the process).
    int handlerInstallCount() const { return handlerInstalls_; }

    static std::string_view rawValue(Preset preset) { return preset == Preset::off ? "off" : "controlSpace"; }

private:
    GlobalHotKey() = default;
    struct Grab {
        int keycode = 0;
    };

    bool installHandler();
    // Grabs Ctrl+Space with every combination of the lock modifiers; the X error code, 0 on success.
    int grab(Grab& result);
    void ungrab(const Grab& grab);
    void dispatch();

    std::optional<Grab> hotKeyRef_;
    bool handlerRef_ = false;
    std::optional<Preset> registered_;
    std::function<void()> action_;
    int handlerInstalls_ = 0;
    // A held key sends repeats; only the first press acts.
    app::HotKeyRepeatFilter repeats_;

    friend struct GlobalHotKeyFilter;
};

} // namespace corvalune::app
