#pragma once
// Runs one helper program to its end: arguments as argv (never through a shell), bytes on standard input,
// both output pipes read together, a deadline after which its whole process group is terminated and then
// killed. The child is always reaped before run() returns, and no process of its group is left behind.

#include <string>
#include <vector>

namespace corvalune::app {

struct ChildOutcome {
    enum class Kind { exited, launchFailed, timedOut };
    Kind kind = Kind::exited;
    int status = 0; // exit status, or 128 + signal
    std::string launchError; // the system's description of why it did not start
    std::string standardOutput;
    std::string standardError;
};

class ChildProcess {
public:
    // `environment` holds "NAME=value" entries set over the inherited environment.
    static ChildOutcome run(const std::string& executable, const std::vector<std::string>& arguments,
                            const std::string& input, double timeoutSeconds,
                            const std::vector<std::string>& environment = {});
};

} // namespace corvalune::app
