#pragma once
// How the hot key is bound right now, for the pages that promise it: the shell's hot key writes it, the
// settings window reads it. Main thread only.

#include "Corvalune/base/Published.hpp"

namespace corvalune::app {

enum class HotKeyBinding {
    off, // switched off
    bound, // works in any app
    taken, // another app owns the key
    unsupported, // this desktop lets no app bind a global key
};

// The one state of the process.
Published<HotKeyBinding>& hotKeyBinding();

} // namespace corvalune::app
