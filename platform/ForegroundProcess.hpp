#pragma once
// What /proc tells about a process: its name, its executable and its current folder.
// Each read gives nothing when the process is gone or belongs to someone we may not look at.

#include <sys/types.h>

#include <optional>
#include <string>

namespace corvalune {

class ForegroundProcess {
public:
    ForegroundProcess() = delete;

    // The kernel's name of the process (at most 15 bytes), without the trailing newline.
    static std::optional<std::string> name(pid_t pid);
    // The name as the executable's file has it when the kernel's is that name cut at 15 bytes.
    static std::optional<std::string> wholeName(pid_t pid);
    static std::optional<std::string> executablePath(pid_t pid);
    // The current folder; nothing when it has been deleted.
    static std::optional<std::string> currentDirectory(pid_t pid);
};

} // namespace corvalune
