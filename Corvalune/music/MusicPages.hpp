#pragma once
// Puts the music side's pages into the settings window: the sleep timer, battery, media and lyrics pages
// and the Appearance page's style picker, each built afresh whenever it is shown, and the battery probe.
// The terminal edition's sidebar lists none of them. Called once by the music side when it is enabled.

namespace corvalune::app {

class WindowPlugins;

void registerMusicPages(WindowPlugins& plugins);

} // namespace corvalune::app
