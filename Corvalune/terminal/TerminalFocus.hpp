#pragma once
// Where the island and the tab model call each other: whether the user is working in the terminal, and
// the two actions the tab model installs. Main thread only.

#include <functional>

namespace corvalune::app {

class TerminalFocus {
public:
    static TerminalFocus& shared();

    TerminalFocus() = default;
    TerminalFocus(const TerminalFocus&) = delete;
    TerminalFocus& operator=(const TerminalFocus&) = delete;

    // Set by the hot key, a click into a terminal view and any key typed in the terminal; cleared by the
    // island's controller, which keeps the island open while it is set.
    bool isEngaged = false;

    // Gives the keyboard to the current tab's view; nothing when there is no tab.
    std::function<void()> focusCurrentSession;
    // Selects the most urgent agent tab when it needs the user or is done.
    std::function<void()> revealAgentTab;

    // Run the actions when installed.
    void focusCurrent() const
    {
        if (focusCurrentSession) focusCurrentSession();
    }
    void revealAgent() const
    {
        if (revealAgentTab) revealAgentTab();
    }
};

} // namespace corvalune::app
