#pragma once
// Starting a child program and reaping it. The child gets only the descriptors it is given, an empty signal
// mask and default signal actions (ignored ones would otherwise survive exec), and optionally its own process
// group or session with a controlling terminal. A failed exec comes back to the parent as the child's errno
// through a close-on-exec pipe, so "no such program" is an error of the start, not an exit status.
//
// Everything the child needs is built before fork; between fork and exec only async-signal-safe calls run,
// which is what makes the fork safe in a program with threads.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalune {

struct SpawnRequest {
    // What the child gets instead of one of its three standard descriptors.
    static constexpr int nullDevice = -1;

    SpawnRequest(std::string executable, std::vector<std::string> arguments)
        : executable(std::move(executable)), arguments(std::move(arguments))
    {}

    std::string executable;
    // The whole argv, argv[0] included.
    std::vector<std::string> arguments;
    // "NAME=value" entries making the whole environment; none: this process's own.
    std::optional<std::vector<std::string>> environment;
    // descriptors[n] is the parent's descriptor the child gets as n (nullDevice: /dev/null). Every other
    // descriptor is closed in the child.
    std::vector<int> descriptors;
    enum class Group {
        inherit,
        // A process group of its own, so that it and what it starts can be signalled together.
        ownGroup,
        // A session of its own: no controlling terminal, no group of the parent's to be signalled with.
        ownSession,
    };
    Group group = Group::inherit;
    // With ownSession: the child's descriptor (after `descriptors`) that becomes its controlling terminal.
    int controllingTerminal = -1;
    // The folders tried in order until one can be entered; empty: the parent's.
    std::vector<std::string> directories;
    // The file mode creation mask in the child; none: the parent's.
    std::optional<mode_t> umask;
};

struct Spawned {
    pid_t pid = -1;
    // errno of this side's failure to start it (no pipe, no fork); 0 otherwise.
    int error = 0;
    // errno of the child's failure to set itself up or exec the program (ENOENT: no such program); 0 when it runs.
    int execError = 0;
    // With Spawn::Report::later: the read end of the report pipe, owned by the caller. It reaches its end
    // when the exec succeeds, and holds the child's errno (an int) when it failed.
    int report = -1;

    // Whichever of the two kept the program from running; 0 when it runs.
    int failure() const { return error != 0 ? error : execError; }
};

class Spawn {
public:
    Spawn() = delete;

    enum class Report {
        // start() waits until the exec has happened or failed; a child whose exec failed is reaped.
        wait,
        // start() returns at once with the report pipe; the caller reads it (a shell on a hung network
        // folder must not stop a daemon's only thread).
        later,
    };

    static Spawned start(const SpawnRequest& request, Report report = Report::wait);

    // What a report pipe says: the child's errno when its exec failed, 0 at its end (the exec succeeded),
    // nothing while a non-blocking pipe has no answer yet. Closes nothing.
    static std::optional<int> readReport(int report);

    // waitpid retried across EINTR: the pid once reaped, 0 while it runs (with WNOHANG), -1 with errno.
    static pid_t reap(pid_t pid, int* status, int options = 0);

    // The exit status of a wait status, or 128 + the signal that ended it, as a shell gives it.
    static int exitStatus(int waitStatus);
};

} // namespace corvalune
