#pragma once
// A plain-text picture of the terminal pane for tests that drive the real app from outside: the tabs in
// order with their places on the screen, the current tab and the text on its screen. Written to the file
// named by CORVALUNE_TERMINAL_DUMP, five times a second, and only when that variable is set in a test build.

#include <string>

namespace corvalune::app {

class TerminalPane;

class TerminalDebugDump {
public:
    // Starts the dump for this pane when the variable is set; a later pane takes over from an earlier one.
    static void attach(TerminalPane& pane);
    static void detach(TerminalPane& pane);
    // The dump's text for a pane.
    static std::string describe(TerminalPane& pane);
};

} // namespace corvalune::app
