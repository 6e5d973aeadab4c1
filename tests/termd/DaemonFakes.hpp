/*
 * Lets a test drive a Daemon by direct calls and read its effects from plain vectors.
 * DaemonHarness hands the daemon its clock, scheduler, exit and factories; a test connects a
 * FakePeer, sends frames in and looks at the frames that come back. Each runner the daemon asks
 * for is a FakeRunner, which notes the requests made of it and, through emit and exit, plays the
 * shell's side by calling the installed callbacks. Delayed work runs only inside advance, so tests
 * need no waiting.
 */
#pragma once
// Stand-ins for the daemon's unit tests: a peer that records frames, a pty runner that records what the
// session asks of it, a phone access service that records calls, and a daemon with a hand-driven clock.

#include <utility>

#include "protocol/Records.hpp"
#include "termd/Daemon.hpp"
#include "termd/PtyRunner.hpp"
#include "termd/Session.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::test {

using namespace corvalune::termd;

using TermProtocol::Frame;
using TermProtocol::Kind;

class FakePeer : public Peer {
public:
    explicit FakePeer(bool remote = false, bool authorized = true) : remote_(remote), authorized_(authorized) {}
    bool isRemote() const override { return remote_; }
    bool isAuthorized() const override { return authorized_; }
    std::optional<Uuid> phoneId() const override { return phone; }
    std::string name() const override { return "fake peer"; }
    std::size_t queuedBytes() const override { return queued; }
    // Falls back to the whole backlog if the session has no entry: with queued at 500 and an entry
    // of 200 for one session, that one reports 200 and the others 500.
    std::size_t queuedOutput(const Uuid& session) const override
    {
        auto found = queuedBySession.find(session);
        return found == queuedBySession.end() ? queued : found->second;
    }
    void send(const Frame& frame) override
    {
        // Frames sent after close are dropped, so the list holds only what a peer could still have
        // received.
        if (!closed) frames.push_back(frame);
    }
    // Counts every call, so a test can notice a second close that the flag alone would hide.
    void close() override { ++closeCount, closed = true; }

    std::vector<Kind> kinds() const
    {
        std::vector<Kind> out;
        for (const auto& f : frames) out.push_back(f.kind);
        return out;
    }
    std::vector<Frame> take()
    {
        auto out = std::move(frames);
        // A moved-from vector has no guaranteed content, so it is cleared to let the next take
        // return only newer frames.
        frames.clear();
        return out;
    }
    std::vector<Frame> framesOf(Kind kind) const
    {
        std::vector<Frame> out;
        for (const auto& f : frames) {
            if (f.kind == kind) out.push_back(f);
        }
        return out;
    }

    std::vector<Frame> frames;
    std::optional<Uuid> phone;
    std::size_t queued = 0;
    std::map<Uuid, std::size_t> queuedBySession; // a session's own part of the backlog, where set
    int closeCount = 0;
    bool closed = false;
    bool remote_;
    bool authorized_;
};

// Records requests without acting on them: hangUp and kill leave running() true until the test
// calls exit.
class FakeRunner : public PtyRunner {
public:
    void setCallbacks(Callbacks c) override { callbacks = std::move(c); }
    void start(const Launch& l) override
    {
        launch = l;
        running_ = true;
        // The first entry is the starting grid, so a session created at 80x24 and resized to
        // 100x30 leaves two entries.
        windows.push_back({l.cols, l.rows});
    }
    // Joins the input of successive calls, so the boundaries between them are lost.
    void send(ByteView bytes) override { input.insert(input.end(), bytes.begin(), bytes.end()); }
    void setWindowSize(int cols, int rows) override { windows.push_back({cols, rows}); }
    void pauseOutput(bool p) override { pauses.push_back(p); }
    void limitPass(std::size_t bytes) override { passLimit = bytes; }
    bool running() const override { return running_; }
    pid_t shellPid() const override { return pid; }
    pid_t foregroundGroup() const override { return -1; }
    void hangUp(pid_t pgrp) override { hangUps.push_back(pgrp); }
    void kill(pid_t pgrp) override { kills.push_back(pgrp); }

    // The callbacks must be set first. The view points into text, which has to live until the
    // callback returns.
    void emit(std::string_view text) { callbacks.output(TermProtocol::viewOf(text)); }
    void exit(std::optional<std::int32_t> code)
    {
        // Cleared before the callback, so code that asks running() from inside it already sees the
        // shell as gone.
        running_ = false;
        callbacks.exited(code);
    }

    Callbacks callbacks;
    std::optional<Launch> launch;
    Bytes input;
    std::vector<std::pair<int, int>> windows;
    std::vector<pid_t> hangUps;
    std::vector<pid_t> kills;
    std::vector<bool> pauses;
    std::size_t passLimit = 0;
    bool running_ = false;
    pid_t pid = 0; // tests that need a pid set one; 0 keeps /proc out of the picture
};

// Keeps the names of the calls in their order, but not their arguments.
class FakeRemote : public PhoneAccess {
public:
    TermProtocol::RemoteStatus status() override
    {
        TermProtocol::RemoteStatus s;
        s.macName = "test";
        return s;
    }
    void apply(const TermProtocol::RemoteConfig&) override { calls.push_back("apply"); }
    void decide(const TermProtocol::PairDecision&) override { calls.push_back("decide"); }
    void removePhone(const Uuid&) override { calls.push_back("removePhone"); }
    void publishStatus() override { calls.push_back("publishStatus"); }
    void tailnetSignOut() override { calls.push_back("tailnetSignOut"); }
    void handleUnauthorized(const Frame&, const std::shared_ptr<Peer>&) override { calls.push_back("unauthorized"); }
    void peerLeft(const std::shared_ptr<Peer>&) override { calls.push_back("peerLeft"); }
    void tick() override { calls.push_back("tick"); }
    void stop() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

// A daemon that is never run: frames are handed to it directly, time moves only when the test says so,
// delayed jobs wait in a list, and ending the process is recorded. With a socket path it can listen.
class DaemonHarness {
public:
    explicit DaemonHarness(std::string socketPath = "")
    {
        daemon = std::make_shared<Daemon>(context, std::move(socketPath), "/nonexistent-support");
        // This and the lambdas below hold the harness by address, so it must stay where it is for
        // as long as the daemon may call them.
        daemon->setClock([this] { return clock; });
        daemon->setScheduler([this](double seconds, std::function<void()> job) {
            // Stored as an absolute time: a delay of 5 seconds asked for at 1000 falls due at
            // 1005.
            jobs.push_back({clock + seconds, std::move(job)});
        });
        // Ending the process only adds the code here, so the daemon's code goes on after the call,
        // unlike with a real exit.
        daemon->setExit([this](int code) { exits.push_back(code); });
        daemon->setRunnerFactory([this] {
            auto runner = std::make_shared<FakeRunner>();
            // Shared with the daemon, so a test can still inspect a runner that its session has
            // let go.
            runners.push_back(runner);
            return runner;
        });
        daemon->setPhoneAccessFactory([this](Daemon&) {
            auto r = std::make_unique<FakeRemote>();
            // The daemon gets the ownership. This pointer is null until the factory runs and is
            // valid only while the daemon keeps the object.
            remote = r.get();
            return r;
        });
    }

    std::shared_ptr<FakePeer> connect(bool remote = false, bool authorized = true)
    {
        auto peer = std::make_shared<FakePeer>(remote, authorized);
        daemon->add(peer);
        return peer;
    }

    // Moves the clock and runs the delayed jobs that fell due, in order.
    void advance(double seconds)
    {
        // The clock jumps to the end before any job runs. With advance(10) from 1000, a job due at
        // 1005 sees 1010, and if it asks for 5 more seconds it waits for 1015.
        clock += seconds;
        for (;;) {
            // Searches from the start each time, because a job may add others; those already due
            // run in this same call.
            auto due = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.first <= clock; });
            if (due == jobs.end()) break;
            auto job = std::move(due->second);
            // Taken out of the list before it runs, since a job that schedules another may move
            // the vector's storage.
            jobs.erase(due);
            job();
        }
    }

    void send(const std::shared_ptr<FakePeer>& peer, Frame frame) { daemon->handle(frame, peer); }

    // `create` from a peer with the given grid; returns the session's runner.
    std::shared_ptr<FakeRunner> create(const std::shared_ptr<FakePeer>& peer, const Uuid& id, int cols = 80,
                                       int rows = 24, std::vector<std::string> environment = {})
    {
        TermProtocol::CreateRequest request{"/bin/sh", "-sh", std::move(environment), "/tmp", {cols, rows}};
        std::size_t before = runners.size();
        send(peer, TermProtocol::makeFrame(Kind::create, id, request));
        // Frames are handled within send, so a new runner is already listed here. Null means the
        // request started none.
        return runners.size() > before ? runners.back() : nullptr;
    }

    boost::asio::io_context context;
    std::shared_ptr<Daemon> daemon;
    double clock = 1000.0;
    std::vector<std::pair<double, std::function<void()>>> jobs;
    std::vector<int> exits;
    std::vector<std::shared_ptr<FakeRunner>> runners;
    FakeRemote* remote = nullptr;
};

template <class T>
T record(const Frame& frame)
{
    auto value = TermProtocol::decode<T>(frame.payload);
    EXPECT_TRUE(value.has_value()) << "payload: " << frame.payloadText();
    // A payload that can't be decoded fails the test but still returns a default T, so the caller
    // can go on.
    return value.value_or(T{});
}

inline TermProtocol::SizeOwner owner(const Frame& frame)
{
    EXPECT_EQ(frame.kind, Kind::sizeOwner);
    return record<TermProtocol::SizeOwner>(frame);
}

// Takes 64-bit values, so a test can also send a grid that is out of range for int.
inline Frame sizeFrame(Kind kind, const Uuid& id, std::int64_t cols, std::int64_t rows)
{
    return TermProtocol::makeFrame(kind, id, TermProtocol::Size{cols, rows});
}

} // namespace corvalune::test
