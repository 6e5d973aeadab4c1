/*
 * Answers each query by forwarding the pid to ForegroundProcess, and shares one reader through
 * system().
 */
#include "Corvalune/terminal/ProcessReader.hpp"

#include "platform/ForegroundProcess.hpp"

namespace corvalune::app {

std::shared_ptr<ProcessReader> ProcessReader::system()
{
    // The holder is never deleted, so code that runs during static destruction still finds a valid
    // reader.
    static auto* reader = new std::shared_ptr<ProcessReader>(std::make_shared<ProcProcessReader>());
    return *reader;
}

std::optional<std::string> ProcProcessReader::executablePath(int pid) const
{
    return ForegroundProcess::executablePath(pid);
}

std::optional<std::string> ProcProcessReader::currentDirectory(int pid) const
{
    return ForegroundProcess::currentDirectory(pid);
}

std::optional<std::string> ProcProcessReader::processName(int pid) const { return ForegroundProcess::wholeName(pid); }

} // namespace corvalune::app
