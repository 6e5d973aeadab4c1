#pragma once
// What a session needs of the program on its pseudo-terminal. PtyProcess is the real one; unit tests use a
// fake. Callbacks arrive on the daemon's queue; output of a run always comes before its exit.

#include "protocol/TermProtocol.hpp"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::termd {

class PtyRunner {
public:
    struct Launch {
        std::string executable;
        std::string argv0; // the name the program sees as argv[0]
        std::vector<std::string> environment; // the whole environment, "NAME=value"
        std::string directory;
        int cols = 80;
        int rows = 24;
        std::string label; // how log lines name the program's tab
    };

    struct Callbacks {
        std::function<void(ByteView)> output;
        std::function<void(std::optional<std::int32_t> code)> exited;
        std::function<void(const std::string& description)> failedToStart;
    };

    virtual ~PtyRunner() = default;

    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void start(const Launch& launch) = 0;
    // Queues input for the program; never blocks.
    virtual void send(ByteView bytes) = 0;
    virtual void setWindowSize(int cols, int rows) = 0;
    // Stops or resumes reading the program's output (the program blocks once the terminal's buffer fills).
    virtual void pauseOutput(bool paused) = 0;
    // The most output the next reads hand over before the daemon looks at its clients again; 0 for no limit
    // but the runner's own pass.
    virtual void limitPass(std::size_t bytes) = 0;

    virtual bool running() const = 0;
    virtual pid_t shellPid() const = 0;
    // The terminal's foreground process group; a value <= 0 when it cannot be read.
    virtual pid_t foregroundGroup() const = 0;

    // SIGHUP to the group pgrp (when > 0), to the shell and to the shell's group.
    virtual void hangUp(pid_t pgrp) = 0;
    // SIGKILL to the shell and to the group pgrp, the latter only while it still belongs to this shell.
    virtual void kill(pid_t pgrp) = 0;
};

} // namespace corvalune::termd
