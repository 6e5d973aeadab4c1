/*
 * Makes a tab's label from its published program, folder and conversation, and refreshes the first
 * two from the foreground process.
 */
#include "Corvalune/terminal/TerminalSession.hpp"

#include "platform/ProgramNames.hpp"

namespace corvalune::app {

TerminalSession::TerminalSession(Uuid id, std::shared_ptr<TerminalView> view, std::string home)
    : id(id), view(std::move(view)), outputFlag(std::make_shared<OutputFlag>()), home_(std::move(home))
{}

TerminalTabLabel TerminalSession::label() const
{
    return TerminalTabLabel::make(program.get(), directory.get(), conversation.get(), home_);
}

void TerminalSession::refreshProcessInfo(const ProcessReader& processes)
{
    // Without a foreground process, or once the tab has stopped running, the last known program
    // and folder stay.
    if (foregroundPid <= 0 || !isRunning) return;
    auto name =
        ProgramNames::programName(processes.processName(foregroundPid), processes.executablePath(foregroundPid));
    // A failed lookup keeps the old value, and an unchanged one is not assigned again. The folder
    // follows the same rule and also ignores an empty path.
    if (name && name != program.get()) program = name;
    auto folder = processes.currentDirectory(foregroundPid);
    if (folder && !folder->empty() && folder != directory.get()) directory = folder;
}

} // namespace corvalune::app
