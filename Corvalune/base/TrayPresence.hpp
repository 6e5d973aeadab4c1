#pragma once
// Whether any panel shows tray items (a StatusNotifier host or a classic XEmbed tray). Stock GNOME has
// neither, and then the tray's menu is nowhere to be seen: the Home page says how to get it. Written by
// the shell's watch, read by the settings window. Main thread only.

#include "Corvalune/base/Published.hpp"

namespace corvalune::app {

// True once the app has found that no panel shows its tray item.
Published<bool>& trayHostMissing();

} // namespace corvalune::app
