#include "termd/PtyProcess.hpp"

#include "platform/Spawn.hpp"
#include "termd/Failure.hpp"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace corvalune::termd {

namespace {

// One read buffer for every session: all reads happen on the daemon's one thread. One pass reads at most this
// much: a flooding shell's turn stays short, so an echo in another tab does not wait behind it, and a pass
// fits in the client's socket buffer, so a client that keeps up does not set off the hold-back.
constexpr std::size_t readChunk = 64 * 1024;
// The terminal hands out at most a page less one byte per read: the room past a pass's end lets its last read
// be a whole one instead of a few bytes short of the pass. A first read short of that found the terminal empty:
// the wait that follows sees whatever comes next, so a key's echo spends no read to be told "try again". Within
// a flood the terminal is refilled as it is read, and a pass goes on until it is really empty: ending it at the
// first short read cost more CPU per MiB than the read it saved.
constexpr std::size_t terminalReadMost = 4095;
std::uint8_t readBuffer[readChunk + terminalReadMost + 1];

// Input waiting for a program that does not read is bounded; past this, new input is dropped.
constexpr std::size_t maxPendingInput = 16 * 1024 * 1024;

void setCloseOnExec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void setNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

winsize windowOf(int cols, int rows)
{
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(std::clamp(cols, 0, 65535));
    ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 0, 65535));
    return ws;
}

} // namespace

PtyProcess::PtyProcess(boost::asio::io_context& context) : context_(context) {}

PtyProcess::~PtyProcess() = default;

void PtyProcess::failStart(std::string description)
{
    // Reported on a later turn of the queue, so the request that started the shell finishes first.
    boost::asio::post(context_, [self = shared_from_this(), description = std::move(description)] {
        if (self->callbacks_.failedToStart) self->callbacks_.failedToStart(description);
    });
}

void PtyProcess::start(const Launch& launch)
{
    if (pid_ > 0) return;
    int primary = -1;
    int secondary = -1;
    winsize ws = windowOf(launch.cols, launch.rows);
    if (openpty(&primary, &secondary, nullptr, nullptr, &ws) != 0) {
        failStart(std::string("no pseudo-terminal: ") + std::strerror(errno));
        return;
    }
    setCloseOnExec(primary);
    setCloseOnExec(secondary);
    termios mode{};
    if (tcgetattr(secondary, &mode) == 0) {
        mode.c_iflag |= IUTF8;
        mode.c_cc[VERASE] = 0x7F;
        tcsetattr(secondary, TCSANOW, &mode);
    }

    std::string fallbackDirectory = "/";
    for (const auto& entry : launch.environment) {
        if (entry.rfind("HOME=", 0) == 0 && entry.size() > 5) fallbackDirectory = entry.substr(5);
    }
    // The terminal becomes the program's controlling terminal in a session of its own, and its three
    // standard descriptors; none of the daemon's descriptors reach it.
    SpawnRequest request{launch.executable, {launch.argv0.empty() ? launch.executable : launch.argv0}};
    request.environment = launch.environment;
    request.descriptors = {secondary, secondary, secondary};
    request.group = SpawnRequest::Group::ownSession;
    request.controllingTerminal = 0;
    request.directories = {launch.directory, fallbackDirectory, "/"};
    // The exec's outcome is read from the report pipe on the loop: a shell starting in a hung network folder
    // does not stop the daemon.
    Spawned spawned = Spawn::start(request, Spawn::Report::later);
    close(secondary);
    if (spawned.pid < 0) {
        close(primary);
        failStart(std::string("fork failed: ") + std::strerror(spawned.error));
        return;
    }
    pid_ = spawned.pid;
    running_ = true;
    executable_ = launch.executable;
    label_ = launch.label;
    setNonBlocking(spawned.report);
    execStatus_ = std::make_unique<boost::asio::posix::stream_descriptor>(context_, spawned.report);
    setNonBlocking(primary);
    primary_ = std::make_unique<boost::asio::posix::stream_descriptor>(context_, primary);
    watchExecStatus();
    doRead();
    watchExit();
}

void PtyProcess::watchExecStatus()
{
    if (!execStatus_) return;
    execStatus_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                            [weak = weak_from_this()](const boost::system::error_code& error) {
                                auto self = weak.lock();
                                if (!self || !self->execStatus_) return;
                                if (error) {
                                    Failure::report(self->label_, "exec status", error);
                                    return;
                                }
                                // A failed exec is reported when the child's end is seen (onExit).
                                if (self->readExecStatus() == ExecStatus::pending) self->watchExecStatus();
                            });
}

PtyProcess::ExecStatus PtyProcess::readExecStatus()
{
    if (!execStatus_) return execError_ != 0 ? ExecStatus::failed : ExecStatus::started;
    std::optional<int> error = Spawn::readReport(execStatus_->native_handle());
    if (!error) return ExecStatus::pending;
    execStatus_.reset();
    if (*error != 0) {
        execError_ = *error;
        return ExecStatus::failed;
    }
    return ExecStatus::started;
}

void PtyProcess::doRead()
{
    if (!primary_ || readEnded_ || paused_ || reading_) return;
    reading_ = true;
    primary_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                         [weak = weak_from_this()](const boost::system::error_code& error) {
                             auto self = weak.lock();
                             if (!self) return;
                             self->reading_ = false;
                             if (!self->primary_) return;
                             if (error) {
                                 Failure::report(self->label_, "waiting for output", error);
                                 return;
                             }
                             self->onReadable();
                         });
}

void PtyProcess::onReadable()
{
    auto keep = shared_from_this();
    if (paused_) return;
    std::size_t got = 0;
    if (!readAvailable(&got)) return;
    if (got < passSize()) {
        doRead();
        return;
    }
    // A full pass: the terminal most likely holds more. The next pass is queued behind whatever else is ready
    // (other tabs, clients), without asking the poller for this descriptor again first.
    reading_ = true;
    boost::asio::post(context_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->reading_ = false;
        if (self->primary_ && !self->readEnded_) self->onReadable();
    });
}

void PtyProcess::pauseOutput(bool paused)
{
    if (paused_ == paused) return;
    paused_ = paused;
    if (!paused_) doRead();
}

std::size_t PtyProcess::passSize() const { return passLimit_ > 0 ? std::min(passLimit_, readChunk) : readChunk; }

bool PtyProcess::readAvailable(std::size_t* got)
{
    if (!primary_) return false;
    int fd = primary_->native_handle();
    std::size_t total = 0;
    bool open = true;
    // A limited pass reads no further than its limit: what it allows is what another tab's echo may wait behind.
    const std::size_t pass = passSize();
    const std::size_t room = passLimit_ > 0 ? pass : sizeof readBuffer;
    while (total < pass) {
        ssize_t n = ::read(fd, readBuffer + total, room - total);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            if (total == static_cast<std::size_t>(n) && total < terminalReadMost) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EIO: every holder of the other side has closed it.
        if (n == 0 || errno != EAGAIN) open = false;
        break;
    }
    if (!open) readEnded_ = true;
    if (got) *got = total;
    if (total > 0 && callbacks_.output) callbacks_.output(ByteView(readBuffer, total));
    return open;
}

void PtyProcess::send(ByteView bytes)
{
    if (!running_ || !primary_ || bytes.empty()) return;
    if (input_.size() - inputStart_ + bytes.size() > maxPendingInput) {
        if (!inputDropped_) Failure::report(label_, "not reading its input; input dropped");
        inputDropped_ = true;
        return;
    }
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    if (!writing_) onWritable();
}

void PtyProcess::onWritable()
{
    writing_ = false;
    if (!primary_) return;
    int fd = primary_->native_handle();
    while (inputStart_ < input_.size()) {
        ssize_t n = ::write(fd, input_.data() + inputStart_, input_.size() - inputStart_);
        if (n > 0) {
            inputStart_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            doWrite();
            return;
        }
        // EIO: the terminal is gone, and the exit report follows.
        if (n < 0 && errno != EIO) Failure::report(label_, "writing input", Failure::fromErrno(errno));
        input_.clear();
        inputStart_ = 0;
        return;
    }
    input_.clear();
    inputStart_ = 0;
    inputDropped_ = false;
}

void PtyProcess::doWrite()
{
    writing_ = true;
    primary_->async_wait(boost::asio::posix::stream_descriptor::wait_write,
                         [weak = weak_from_this()](const boost::system::error_code& error) {
                             auto self = weak.lock();
                             if (!self) return;
                             if (error || !self->primary_) {
                                 self->writing_ = false;
                                 if (self->primary_) Failure::report(self->label_, "waiting to write input", error);
                                 return;
                             }
                             self->onWritable();
                         });
}

void PtyProcess::setWindowSize(int cols, int rows)
{
    if (!primary_) return;
    winsize ws = windowOf(cols, rows);
    ioctl(primary_->native_handle(), TIOCSWINSZ, &ws);
}

pid_t PtyProcess::foregroundGroup() const
{
    if (!primary_) return -1;
    return tcgetpgrp(primary_->native_handle());
}

void PtyProcess::watchExit()
{
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd >= 0) {
        setCloseOnExec(fd);
        pidfd_ = std::make_unique<boost::asio::posix::stream_descriptor>(context_, fd);
        pidfd_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                           [weak = weak_from_this()](const boost::system::error_code& error) {
                               auto self = weak.lock();
                               if (!self) return;
                               if (error) {
                                   Failure::report(self->label_, "watching the shell's exit", error);
                                   return;
                               }
                               self->onExit();
                           });
        return;
    }
    // Kernels without pidfd: look again shortly.
    if (!exitPoll_) exitPoll_ = std::make_unique<boost::asio::steady_timer>(context_);
    exitPoll_->expires_after(std::chrono::milliseconds(50));
    exitPoll_->async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!self || error) return;
        self->onExit();
    });
}

void PtyProcess::onExit()
{
    auto keep = shared_from_this();
    int status = 0;
    pid_t reaped = Spawn::reap(pid_, &status, WNOHANG);
    if (reaped == 0) {
        pidfd_.reset();
        watchExit();
        return;
    }
    running_ = false;
    pidfd_.reset();
    exitPoll_.reset();
    // The child has ended, so the pipe holds the exec's outcome by now: this read does not wait.
    if (readExecStatus() == ExecStatus::failed) {
        pid_ = -1;
        primary_.reset();
        input_.clear();
        inputStart_ = 0;
        if (callbacks_.failedToStart) callbacks_.failedToStart(executable_ + ": " + std::strerror(execError_));
        return;
    }
    // Whatever the program wrote before it ended goes out before its exit.
    while (primary_ && !readEnded_) {
        std::size_t got = 0;
        if (!readAvailable(&got) || got == 0) break;
    }
    primary_.reset();
    input_.clear();
    inputStart_ = 0;
    std::optional<std::int32_t> code;
    if (reaped > 0 && WIFEXITED(status)) code = WEXITSTATUS(status);
    if (callbacks_.exited) callbacks_.exited(code);
}

bool PtyProcess::groupBelongsToShell(pid_t pgrp) const
{
    if (primary_ && tcgetpgrp(primary_->native_handle()) == pgrp) return true;
    return getsid(pgrp) == pid_;
}

void PtyProcess::hangUp(pid_t pgrp)
{
    if (pgrp > 0) killpg(pgrp, SIGHUP);
    if (pid_ > 0) {
        ::kill(pid_, SIGHUP);
        killpg(pid_, SIGHUP);
    }
}

void PtyProcess::kill(pid_t pgrp)
{
    if (!running_ || pid_ <= 0) return;
    // The group id is seconds old: only a group still in this shell's session may be killed.
    if (pgrp > 0 && groupBelongsToShell(pgrp)) killpg(pgrp, SIGKILL);
    ::kill(pid_, SIGKILL);
}

} // namespace corvalune::termd
