#pragma once
// One terminal tab: a shell living in the daemon under `id`, shown in a view of its own. Main thread,
// except `outputFlag`, which the client's read thread also uses.

#include "Corvalune/base/Published.hpp"
#include "Corvalune/terminal/AgentState.hpp"
#include "Corvalune/terminal/OutputFlag.hpp"
#include "Corvalune/terminal/ProcessReader.hpp"
#include "Corvalune/terminal/TerminalTabLabel.hpp"
#include "Corvalune/terminal/TerminalView.hpp"
#include "protocol/Uuid.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

class TerminalSession {
public:
    TerminalSession(Uuid id, std::shared_ptr<TerminalView> view, std::string home);
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    const Uuid id;
    const std::shared_ptr<TerminalView> view;
    Published<std::string> title{""};
    Published<std::optional<std::string>> program;
    Published<std::optional<std::string>> directory;
    Published<std::optional<std::string>> conversation;
    Published<bool> hasUnseenOutput{false};
    Published<AgentState> agent{AgentState::none()};
    const std::shared_ptr<OutputFlag> outputFlag;
    std::int32_t foregroundPid = 0;
    bool isRunning = true;
    // Made while the daemon was starting: its shell is asked for once the daemon answers, and what is
    // typed meanwhile waits here for it.
    bool awaitsDaemon = false;
    Bytes heldInput;
    // Output is buffered while the view works through its last slice; its report feeds the next.
    bool waitsForView = false;
    // Output taken to the view since the daemon was last told (`taken`).
    std::size_t untold = 0;
    // When the model made the tab; a shell that ends soon after counts as exiting at once.
    std::chrono::steady_clock::time_point created{};

    // Title, subtitle and symbol from the program, folder and conversation.
    TerminalTabLabel label() const;

    // Reads the foreground process's program name and folder; failures leave both as they were.
    void refreshProcessInfo(const ProcessReader& processes);

private:
    std::string home_;
};

} // namespace corvalune::app
