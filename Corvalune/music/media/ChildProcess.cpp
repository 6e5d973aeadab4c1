/*
 * Starts a program in its own process group with three pipes and serves them from one polling loop
 * until it ends or runs out of time. Each pass checks for exit, then the deadline, then moves
 * whatever bytes are ready, so a full pipe in one direction cannot stall the others. All
 * descriptors held here are non-blocking and become -1 when closed, which is how the loop knows
 * what is left to serve.
 */
#include "Corvalune/music/media/ChildProcess.hpp"

#include "platform/Spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvalune::app {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One pipe's two ends, -1 when not open. Nothing closes them on destruction, so each way out of
// run() calls closeBoth().
struct Pipe {
    int read = -1;
    int write = -1;
    bool open()
    {
        int fds[2];
        // Close-on-exec keeps these ends out of other programs started meanwhile, which would
        // otherwise hold a pipe open and delay its end of file.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void closeBoth()
    {
        closeFd(read);
        closeFd(write);
    }
    // Resets the descriptor, so closing twice is harmless and cannot hit a number the system has
    // since reused.
    static void closeFd(int& fd)
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Reads the current flags first so that the others are kept.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// How long to keep reading after the child has exited while something else still holds its pipes.
constexpr auto drainGrace = std::chrono::milliseconds(200);
// How long a terminated group gets before it is killed.
constexpr auto termGrace = std::chrono::milliseconds(500);

// Writes without letting a closed pipe raise SIGPIPE in this process: the signal is blocked in this thread
// for the write, and one it raised is taken back before unblocking.
ssize_t writeQuietly(int fd, const char* data, std::size_t size)
{
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE already pending before the write belongs to someone else and must not be swallowed
    // below.
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE);
    ssize_t n = ::write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE && !wasPending) {
        // A zero timeout takes the pending signal without waiting for one.
        const timespec zero{0, 0};
        sigtimedwait(&pipeOnly, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The caller tells EAGAIN from EPIPE by errno, which the signal calls above may have changed.
    errno = error;
    return n;
}

} // namespace

ChildOutcome ChildProcess::run(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::string& input, double timeoutSeconds,
                               const std::vector<std::string>& environment)
{
    ChildOutcome outcome;
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) {
        outcome.kind = ChildOutcome::Kind::launchFailed;
        // Read before the pipes are closed, since close() can overwrite errno.
        outcome.launchError = std::strerror(errno);
        in.closeBoth(), out.closeBoth(), err.closeBoth();
        return outcome;
    }

    // By convention the first argument is the program itself; the caller's arguments follow it.
    SpawnRequest request{executable, {executable}};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.descriptors = {in.read, out.write, err.write};
    // Its own process group, so that it and anything it starts can be ended together.
    request.group = SpawnRequest::Group::ownGroup;
    request.environment.emplace();
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view inherited(*entry);
        // The name keeps its '=', so an own "PATH=/opt/bin" replaces the inherited "PATH=/usr/bin"
        // but leaves "PATHEXT=x" alone.
        const auto name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const auto& own : environment) replaced = replaced || own.rfind(name, 0) == 0;
        if (!replaced) request.environment->emplace_back(inherited);
    }
    request.environment->insert(request.environment->end(), environment.begin(), environment.end());

    const Spawned spawned = Spawn::start(request);
    const pid_t pid = spawned.pid;
    const int spawnError = spawned.failure();
    // The child's ends must be closed here. A write end kept open would stop the output pipes from
    // ever reaching end of file, and a kept read end would hide that the child stopped reading.
    Pipe::closeFd(in.read);
    Pipe::closeFd(out.write);
    Pipe::closeFd(err.write);
    if (spawnError != 0) {
        outcome.kind = ChildOutcome::Kind::launchFailed;
        outcome.launchError = std::strerror(spawnError);
        in.closeBoth(), out.closeBoth(), err.closeBoth();
        return outcome;
    }

    setNonBlocking(in.write);
    setNonBlocking(out.read);
    setNonBlocking(err.read);
    std::size_t written = 0;
    // With nothing to send, the child sees end of file on its input straight away.
    if (input.empty()) Pipe::closeFd(in.write);

    // A negative timeout counts as zero.
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    std::optional<SteadyClock::time_point> exitedAt, terminatedAt;
    bool reaped = false;
    int waitStatus = 0;

    // Reads until the pipe is empty for now. End of file or a real error closes it; EAGAIN and
    // EINTR leave it for the next pass.
    auto drain = [](int& fd, std::string& into) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) Pipe::closeFd(fd);
            return;
        }
    };

    for (;;) {
        if (!reaped) {
            // WNOHANG returns at once while the child is still running, so the pipes keep being
            // served.
            pid_t done = Spawn::reap(pid, &waitStatus, WNOHANG);
            // ECHILD: someone else reaped it; it is gone all the same.
            if (done == pid || (done < 0 && errno == ECHILD)) {
                reaped = true;
                exitedAt = SteadyClock::now();
            }
        }
        const auto now = SteadyClock::now();
        // Checked before the deadline, so an exit noticed in the same pass counts as an exit and
        // not as a timeout. Both outputs at end of file finish the run at once; otherwise reading
        // goes on for 200 ms after the exit.
        if (reaped && ((out.read < 0 && err.read < 0) || now - *exitedAt >= drainGrace)) break;
        // terminatedAt makes this happen once. The child can still exit during the 500 ms that
        // follow, but the outcome stays timedOut.
        if (!reaped && !terminatedAt && now >= deadline) {
            outcome.kind = ChildOutcome::Kind::timedOut;
            terminatedAt = now;
            ::kill(-pid, SIGTERM);
        }
        if (!reaped && terminatedAt && now - *terminatedAt >= termGrace) {
            ::kill(-pid, SIGKILL);
            // Blocks until the killed child is collected, so it is not left as a zombie.
            Spawn::reap(pid, &waitStatus);
            reaped = true;
            exitedAt = SteadyClock::now();
            break;
        }

        // Only open pipes are listed. If the child has closed both outputs and the input is done,
        // the list is empty and poll() is just a 20 ms pause.
        pollfd fds[3];
        nfds_t count = 0;
        if (out.read >= 0) fds[count++] = {out.read, POLLIN, 0};
        if (err.read >= 0) fds[count++] = {err.read, POLLIN, 0};
        if (in.write >= 0) fds[count++] = {in.write, POLLOUT, 0};
        // Short slices: a child's exit does not wake poll() while something else holds its pipes.
        ::poll(fds, count, 20);
        if (in.write >= 0) {
            ssize_t n = writeQuietly(in.write, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                Pipe::closeFd(in.write); // EPIPE: it stopped reading
            // Closing after the last byte tells the child that its input is complete.
            if (written >= input.size()) Pipe::closeFd(in.write);
        }
        if (out.read >= 0) drain(out.read, outcome.standardOutput);
        if (err.read >= 0) drain(err.read, outcome.standardError);
    }
    // Anything the child left running in its group goes with it.
    ::kill(-pid, SIGKILL);
    in.closeBoth(), out.closeBoth(), err.closeBoth();

    // After a timeout the status keeps its default, and the output read so far is still returned.
    if (outcome.kind != ChildOutcome::Kind::timedOut) {
        outcome.kind = ChildOutcome::Kind::exited;
        outcome.status = Spawn::exitStatus(waitStatus);
    }
    return outcome;
}

} // namespace corvalune::app
