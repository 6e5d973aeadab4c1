#pragma once
// The real pseudo-terminal runner: a program forked on a fresh pty, its output read and its input written
// without blocking the daemon's queue, and its exit watched through a pidfd.
//
// Start-up: the child reports a failed exec through a close-on-exec pipe that is watched like any other
// descriptor, so the daemon's thread never waits for the exec. A child whose exec failed ends at once; its
// end is reported as `failedToStart` instead of `exited`.
//
// Teardown of one run takes two events: the child is reaped (pidfd readable, waitpid), then the primary is
// drained until it is empty and closed; only then is `exited` reported, so output always comes first.

#include <utility> // before any Boost header

#include "termd/PtyRunner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>

namespace corvalune::termd {

class PtyProcess : public PtyRunner, public std::enable_shared_from_this<PtyProcess> {
public:
    explicit PtyProcess(boost::asio::io_context& context);
    ~PtyProcess() override;

    void setCallbacks(Callbacks callbacks) override { callbacks_ = std::move(callbacks); }
    void start(const Launch& launch) override;
    void send(ByteView bytes) override;
    void setWindowSize(int cols, int rows) override;
    void pauseOutput(bool paused) override;
    void limitPass(std::size_t bytes) override { passLimit_ = bytes; }

    bool running() const override { return running_; }
    pid_t shellPid() const override { return pid_; }
    pid_t foregroundGroup() const override;

    void hangUp(pid_t pgrp) override;
    void kill(pid_t pgrp) override;

private:
    void failStart(std::string description);
    enum class ExecStatus { pending, started, failed };
    void watchExecStatus();
    // Reads the exec-status pipe without waiting; closes it once the outcome is known.
    ExecStatus readExecStatus();
    void doRead();
    void onReadable();
    // Reads what the primary holds now; false once the terminal reports its other side closed.
    bool readAvailable(std::size_t* got = nullptr);
    // The most one pass reads now.
    std::size_t passSize() const;
    void doWrite();
    void onWritable();
    void watchExit();
    void onExit();
    bool groupBelongsToShell(pid_t pgrp) const;

    boost::asio::io_context& context_;
    Callbacks callbacks_;
    pid_t pid_ = -1;
    std::string executable_;
    std::string label_;
    std::unique_ptr<boost::asio::posix::stream_descriptor> execStatus_; // read end, until the outcome is known
    int execError_ = 0; // errno of a failed exec
    bool inputDropped_ = false; // logged once until the program reads its input again
    bool running_ = false;
    bool readEnded_ = false;
    bool paused_ = false;
    std::size_t passLimit_ = 0;
    bool reading_ = false; // a read wait is armed
    std::unique_ptr<boost::asio::posix::stream_descriptor> primary_; // owns the pty primary
    std::unique_ptr<boost::asio::posix::stream_descriptor> pidfd_;
    std::unique_ptr<boost::asio::steady_timer> exitPoll_; // only where pidfd_open is missing
    Bytes input_;
    std::size_t inputStart_ = 0;
    bool writing_ = false;
};

} // namespace corvalune::termd
