#pragma once
// How the hot key is bound right now, for the pages that promise it: the shell's hot key writes it, the
// settings window reads it. Main thread only.

#include "Corvalune/base/Published.hpp"

#include <string>

namespace corvalune::app {

enum class HotKeyBinding {
    off, // switched off
    bound, // works in any app
    taken, // another app owns the key
    unsupported, // this desktop lets no app bind a global key
    notBound, // the desktop's shortcuts portal took the shortcut but bound no key to it
};

// The one state of the process.
Published<HotKeyBinding>& hotKeyBinding();

// Where the compositor binds keys in its own configuration (sway, Hyprland, river give apps no way to bind
// one): the compositor's name and the line that runs `corvalune-terminal --toggle` on Ctrl+Space. Empty
// for any other desktop. `desktop` is XDG_CURRENT_DESKTOP; `swaySocket` whether SWAYSOCK is set.
struct CompositorKeyBinding {
    std::string compositor;
    std::string line;
    bool empty() const { return line.empty(); }
};
CompositorKeyBinding compositorKeyBinding(const std::string& desktop, bool swaySocket);
// For this session.
CompositorKeyBinding compositorKeyBinding();

} // namespace corvalune::app
