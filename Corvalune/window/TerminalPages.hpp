#pragma once
// Puts the terminal and phone views into the settings window: the Home page, the Terminal page and the
// terminal and phone onboarding steps, each built afresh whenever it is shown. Called once by the app.

namespace corvalune::app {

class WindowPlugins;

void registerTerminalPages(WindowPlugins& plugins);

} // namespace corvalune::app
