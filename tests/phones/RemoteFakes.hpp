#pragma once
// Fakes for the phone-access controller: a daemon link that records frames, a pairing prompter the
// test answers, the idle and background runners held until the test lets them run, a clock it moves,
// and terminal settings over a temporary file.

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/UserDefaults.hpp"
#include "Corvalune/phones/PairingPrompter.hpp"
#include "Corvalune/phones/RemoteAccess.hpp"
#include "Corvalune/terminal/DaemonLink.hpp"
#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "protocol/Records.hpp"
#include "support/FakeDaemonStart.hpp"
#include "support/TempFolder.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app::test {

using corvalune::test::TempFolder;
using TermProtocol::Frame;
using TermProtocol::Kind;

// With startsAsync, connectAsync(start: true) without a daemon begins a start that the test ends with
// endStart().
class FakeLink : public DaemonLink, public FakeDaemonStart {
public:
    bool connected = false;
    // What connect(start: true) achieves; connect(false) connects only when a daemon runs.
    bool startSucceeds = true;
    bool daemonRunning = false;
    std::vector<bool> connectCalls;
    std::vector<Frame> sent;

    bool connect(bool start) override
    {
        connectCalls.push_back(start);
        if (connected) return true;
        if (!(daemonRunning || (start && startSucceeds))) return false;
        connected = true;
        daemonRunning = true;
        return true;
    }
    Connecting connectAsync(bool start, ConnectDone done) override
    {
        if (!startsAsync) return DaemonLink::connectAsync(start, std::move(done));
        connectCalls.push_back(start);
        return joinStart(start, connected, daemonRunning, std::move(done));
    }
    // The start ends; a connection made is announced first, as the real client does.
    void endStart(bool listening)
    {
        starting = false;
        connected = listening;
        daemonRunning = listening;
        if (listening) announce();
        answerStart(listening);
    }
    bool isConnected() const override { return connected; }
    void send(const Frame& frame) override
    {
        if (connected) sent.push_back(frame);
    }
    void disconnect() override { connected = false; }
    void setSink(const Uuid&, OutputSink) override {}
    void removeSink(const Uuid&) override {}

    // The real client announces a new connection on the main loop after connect returns.
    void announce() { publishConnect(); }
    // A frame from the daemon, on the main loop.
    void deliver(const Frame& frame) { publishFrame(frame); }
    // The daemon went away.
    void lose()
    {
        connected = false;
        daemonRunning = false;
        publishDisconnect();
    }

    std::vector<TermProtocol::RemoteConfig> configs() const
    {
        std::vector<TermProtocol::RemoteConfig> out;
        for (const auto& f : sent)
            if (f.kind == Kind::remoteConfig)
                out.push_back(TermProtocol::decode<TermProtocol::RemoteConfig>(f.payload).value());
        return out;
    }
    std::vector<TermProtocol::PairDecision> decisions() const
    {
        std::vector<TermProtocol::PairDecision> out;
        for (const auto& f : sent)
            if (f.kind == Kind::pairDecision)
                out.push_back(TermProtocol::decode<TermProtocol::PairDecision>(f.payload).value());
        return out;
    }
};

class FakePrompter : public PairingPrompter {
public:
    struct Question {
        TermProtocol::PairPrompt prompt;
        Answer answer;
    };
    std::vector<Question> asked;
    int mismatches = 0;

    void ask(const TermProtocol::PairPrompt& prompt, Answer answer) override
    {
        asked.push_back({prompt, std::move(answer)});
    }
    void showMismatch() override { ++mismatches; }
};

inline TermProtocol::RemoteConfig config(bool enabled, bool pairing, bool anywhere)
{
    TermProtocol::RemoteConfig c;
    c.enabled = enabled;
    c.pairing = pairing;
    c.anywhere = anywhere;
    return c;
}

inline Frame statusFrame(const TermProtocol::RemoteStatus& status)
{
    return TermProtocol::makeFrame(Kind::remoteStatus, TermProtocol::noSession, status);
}

inline TermProtocol::RemoteStatus listening(std::optional<std::int64_t> secondsLeft = std::nullopt)
{
    TermProtocol::RemoteStatus s;
    s.listening = true;
    s.port = 47863;
    s.macName = "Studio";
    s.pairingSecondsLeft = secondsLeft;
    return s;
}

// The controller with everything it talks to.
struct Rig {
    TempFolder folder{"cvr"};
    UserDefaults defaults{folder / "settings.json"};
    NotificationCenter center;
    TerminalPreferences preferences{defaults, center};
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<FakePrompter> prompter = std::make_shared<FakePrompter>();
    std::deque<std::function<void()>> idle;
    std::deque<std::pair<std::function<bool()>, std::function<void(bool)>>> background;
    RemoteAccess::Clock::time_point clock{std::chrono::hours(1)};
    std::shared_ptr<RemoteAccess> remote;

    explicit Rig(std::shared_ptr<PairingPrompter> dialog = nullptr)
    {
        RemoteAccess::Collaborators c;
        c.link = link;
        c.preferences = &preferences;
        c.center = &center;
        c.prompter = dialog ? dialog : std::static_pointer_cast<PairingPrompter>(prompter);
        c.whenIdle = [this](std::function<void()> work) { idle.push_back(std::move(work)); };
        c.inBackground = [this](std::function<bool()> work, std::function<void(bool)> done) {
            background.emplace_back(std::move(work), std::move(done));
        };
        c.now = [this] { return clock; };
        remote = RemoteAccess::make(std::move(c));
    }

    // Lets the main loop go idle: runs what waits for it.
    int runIdle()
    {
        int n = 0;
        while (!idle.empty()) {
            auto work = std::move(idle.front());
            idle.pop_front();
            work();
            ++n;
        }
        return n;
    }
    // Finishes the background connects, then announces a connection made, as the real client does.
    int runBackground()
    {
        int n = 0;
        while (!background.empty()) {
            auto [work, done] = std::move(background.front());
            background.pop_front();
            bool wasConnected = link->connected;
            bool ok = work();
            if (ok && !wasConnected) link->announce();
            done(ok);
            ++n;
        }
        return n;
    }
    // Phone access on, launched with a daemon running, and the connection announced.
    void startConnected()
    {
        preferences.phoneAccess = true;
        link->daemonRunning = true;
        remote->start();
        link->announce();
    }
    // A settings change as the user makes it, then the loop settles.
    void settle()
    {
        runIdle();
        runBackground();
        runIdle();
    }
};

} // namespace corvalune::app::test
