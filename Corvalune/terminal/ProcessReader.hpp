#pragma once
// What the app reads about a process of its own user: executable, name and current folder.

#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

class ProcessReader {
public:
    virtual ~ProcessReader() = default;
    virtual std::optional<std::string> executablePath(int pid) const = 0;
    virtual std::optional<std::string> processName(int pid) const = 0;
    virtual std::optional<std::string> currentDirectory(int pid) const = 0;

    // The reader over /proc.
    static std::shared_ptr<ProcessReader> system();
};

// Reads /proc/<pid>/exe, comm and cwd. Processes of other users, gone ones and deleted folders give nothing.
class ProcProcessReader : public ProcessReader {
public:
    std::optional<std::string> executablePath(int pid) const override;
    std::optional<std::string> processName(int pid) const override;
    std::optional<std::string> currentDirectory(int pid) const override;
};

} // namespace corvalune::app
