#include "platform/Spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char** environ;

namespace corvalune {

namespace {

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The child's side, from fork to exec: async-signal-safe calls only, on memory prepared by the parent.
// Returns only when something failed, with its errno, to be written to `reportTo`.
struct ChildPlan {
    const SpawnRequest& request;
    const char* executable;
    char** argv;
    char** envp;
    int nullFd;
    int report;
    std::vector<int>& staged;
    std::vector<const char*>& directories;
    // The report pipe's write end, moved out of the way of the descriptors given.
    int reportTo = report;

    int run()
    {
        // Default actions first, while every signal is still blocked: a handler of the parent's must never
        // run in the child.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sigaction(sig, &standard, nullptr) == 0 || sig == SIGKILL || sig == SIGSTOP) continue;
            // The C library keeps a few real-time signals to itself and refuses them, yet one ignored by
            // whoever started us would stay ignored across exec; the kernel takes an all-zero action as
            // SIG_DFL with no flags and no mask.
            const unsigned long zero[8] = {};
            syscall(SYS_rt_sigaction, sig, zero, nullptr, sizeof(unsigned long));
        }

        if (request.group == SpawnRequest::Group::ownGroup && setpgid(0, 0) != 0) return errno;
        if (request.group == SpawnRequest::Group::ownSession && setsid() < 0) return errno;

        // Each descriptor is first copied above the ones being given, so one given as another's number is
        // not overwritten before it is taken; dup2 then gives each its place without close-on-exec.
        const int count = static_cast<int>(request.descriptors.size());
        const int reportFd = fcntl(report, F_DUPFD_CLOEXEC, count);
        if (reportFd < 0) return errno;
        reportTo = reportFd;
        for (int n = 0; n < count; ++n) {
            const int source = request.descriptors[n] == SpawnRequest::nullDevice ? nullFd : request.descriptors[n];
            staged[n] = fcntl(source, F_DUPFD_CLOEXEC, count);
            if (staged[n] < 0) return errno;
        }
        for (int n = 0; n < count; ++n) {
            if (dup2(staged[n], n) < 0) return errno;
        }
        // Everything else goes at the exec, the report pipe with it.
        if (syscall(SYS_close_range, static_cast<unsigned>(count), ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = count; fd < 65536; ++fd) {
                if (fd != reportFd) close(fd);
            }
        }
        if (request.controllingTerminal >= 0) (void)ioctl(request.controllingTerminal, TIOCSCTTY, 0);
        for (const char* folder : directories) {
            if (chdir(folder) == 0) break;
        }
        if (request.umask) ::umask(*request.umask);

        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(executable, argv, envp);
        return errno;
    }
};

} // namespace

Spawned Spawn::start(const SpawnRequest& request, Report report)
{
    Spawned spawned;
    std::vector<std::string> argumentStorage = request.arguments;
    if (argumentStorage.empty()) argumentStorage.push_back(request.executable);
    std::vector<char*> argv = pointersTo(argumentStorage);
    std::vector<std::string> environmentStorage = request.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = pointersTo(environmentStorage);
    char** childEnvironment = request.environment ? envp.data() : environ;
    std::vector<int> staged(request.descriptors.size(), -1);
    std::vector<const char*> directories;
    for (const auto& folder : request.directories) directories.push_back(folder.c_str());

    int nullFd = -1;
    if (std::find(request.descriptors.begin(), request.descriptors.end(), SpawnRequest::nullDevice) !=
        request.descriptors.end()) {
        nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nullFd < 0) {
            spawned.error = errno;
            return spawned;
        }
    }
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        spawned.error = errno;
        if (nullFd >= 0) close(nullFd);
        return spawned;
    }
    ChildPlan plan{request,    request.executable.c_str(), argv.data(), childEnvironment, nullFd, pipe[1], staged,
                   directories};

    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = fork();
    if (pid == 0) {
        const int error = plan.run();
        ssize_t ignored = write(plan.reportTo, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(pipe[1]);
    if (nullFd >= 0) close(nullFd);
    if (pid < 0) {
        close(pipe[0]);
        spawned.error = forkError;
        return spawned;
    }
    spawned.pid = pid;
    if (report == Report::later) {
        spawned.report = pipe[0];
        return spawned;
    }
    // Blocking: the answer comes with the exec, or with the child's end when it failed.
    spawned.execError = readReport(pipe[0]).value_or(0);
    close(pipe[0]);
    if (spawned.execError != 0) {
        reap(pid, nullptr);
        spawned.pid = -1;
    }
    return spawned;
}

std::optional<int> Spawn::readReport(int report)
{
    int error = 0;
    ssize_t got;
    do {
        got = read(report, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    // Anything short of a whole errno cannot come from the child.
    if (got != static_cast<ssize_t>(sizeof error)) return 0;
    return error;
}

pid_t Spawn::reap(pid_t pid, int* status, int options)
{
    pid_t reaped;
    do {
        reaped = waitpid(pid, status, options);
    } while (reaped < 0 && errno == EINTR);
    return reaped;
}

int Spawn::exitStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return waitStatus;
}

} // namespace corvalune
