#pragma once
// Fakes for the tab model's collaborators: a scripted daemon link, a headless view, a manual main queue,
// a process table, settings over a temporary file, and a capture of the app's log lines.

#include "ClientTestSetup.hpp"
#include "Corvalune/base/MainQueue.hpp"
#include "Corvalune/terminal/DaemonLink.hpp"
#include "Corvalune/terminal/ProcessReader.hpp"
#include "Corvalune/terminal/TerminalSessions.hpp"
#include "Corvalune/terminal/TerminalView.hpp"
#include "protocol/Records.hpp"
#include "support/FakeDaemonStart.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app::test {

// With startsAsync, connectAsync(start: true) without a daemon begins a start that the test ends with
// endStart().
class FakeLink : public DaemonLink, public FakeDaemonStart {
public:
    bool connectResult = true;
    bool connected = false;
    std::vector<bool> connectCalls;
    std::vector<Frame> sent;
    std::map<Uuid, OutputSink> sinks;

    bool connect(bool start) override
    {
        connectCalls.push_back(start);
        if (connected) return true;
        if (!connectResult || (!start && !daemonRunning)) return false;
        connected = true;
        return true;
    }
    Connecting connectAsync(bool start, ConnectDone done) override
    {
        if (!startsAsync) return DaemonLink::connectAsync(start, std::move(done));
        connectCalls.push_back(start);
        return joinStart(start, connected, daemonRunning, std::move(done));
    }
    void endStart(bool listening)
    {
        starting = false;
        connected = listening;
        daemonRunning = listening;
        answerStart(listening);
    }
    bool isConnected() const override { return connected; }
    void send(const Frame& frame) override
    {
        std::lock_guard guard(lock);
        if (connected) sent.push_back(frame);
    }
    void disconnect() override { connected = false; }
    void setSink(const Uuid& id, OutputSink sink) override
    {
        std::lock_guard guard(lock);
        sinks[id] = std::move(sink);
    }
    void removeSink(const Uuid& id) override
    {
        std::lock_guard guard(lock);
        sinks.erase(id);
    }

    // A daemon answers `connect(false)`.
    bool daemonRunning = true;

    void deliver(const Frame& frame) { publishFrame(frame); }
    void output(const Uuid& id, const std::string& text)
    {
        OutputSink sink;
        {
            std::lock_guard guard(lock);
            auto it = sinks.find(id);
            if (it != sinks.end()) sink = it->second;
        }
        if (sink) sink(TermProtocol::viewOf(text));
    }
    void lose()
    {
        connected = false;
        publishDisconnect();
    }
    std::vector<Frame> sentOf(TermProtocol::Kind kind) const
    {
        std::vector<Frame> out;
        for (const auto& f : sent)
            if (f.kind == kind) out.push_back(f);
        return out;
    }
    std::vector<TermProtocol::Kind> kinds() const
    {
        std::vector<TermProtocol::Kind> out;
        for (const auto& f : sent) out.push_back(f.kind);
        return out;
    }

    std::mutex lock;
};

class FakeView : public TerminalView {
public:
    std::string fed;
    TermProtocol::Size grid{80, 24};
    bool inWindow = false;
    bool removed = false;
    int focusCalls = 0;
    int applies = 0;
    TerminalViewSettings settings;
    TerminalViewOptions options;
    std::vector<std::string> actions;

    // A paced view takes `slice` bytes, then nothing until the test calls workThrough(), as the engine would.
    std::optional<std::size_t> slice;
    bool busy = false;
    int feeds = 0;

    void feed(ByteView bytes) override
    {
        fed.append(bytes.begin(), bytes.end());
        ++feeds;
        if (slice) busy = true;
    }
    std::size_t room() const override
    {
        if (!slice) return TerminalView::room();
        return busy ? 0 : *slice;
    }
    void workThrough()
    {
        if (!busy) return;
        busy = false;
        if (onCaughtUp) onCaughtUp();
    }
    TermProtocol::Size gridSize() const override { return grid; }
    bool isInWindow() const override { return inWindow; }
    void removeFromSuperview() override
    {
        removed = true;
        inWindow = false;
    }
    void takeFocus() override { ++focusCalls; }
    void apply(const TerminalViewSettings& s) override
    {
        settings = s;
        ++applies;
    }
    void copySelection() override { actions.push_back("copy"); }
    void paste() override { actions.push_back("paste"); }
    void selectAll() override { actions.push_back("selectAll"); }
    void clearScrollback() override { actions.push_back("clear"); }
    void beginReplay() override { replay.push_back("begin@" + std::to_string(fed.size())); }
    void endReplay() override { replay.push_back("end@" + std::to_string(fed.size())); }
    std::vector<std::string> replay;
};

class ManualTimer : public MainTimer {
public:
    explicit ManualTimer(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    ~ManualTimer() override { *alive_ = false; }
    void cancel() override { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_;
};

class ManualQueue : public MainQueue {
public:
    void post(std::function<void()> work) override
    {
        std::lock_guard guard(lock_);
        items_.push_back(std::move(work));
    }
    std::unique_ptr<MainTimer> repeating(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        auto alive = std::make_shared<bool>(true);
        timers_.push_back({alive, std::move(tick), interval});
        return std::make_unique<ManualTimer>(alive);
    }
    // Runs what is queued, including what the work queues meanwhile.
    int drain()
    {
        int count = 0;
        while (true) {
            std::function<void()> work;
            {
                std::lock_guard guard(lock_);
                if (items_.empty()) return count;
                work = std::move(items_.front());
                items_.pop_front();
            }
            work();
            ++count;
        }
    }
    std::size_t pending()
    {
        std::lock_guard guard(lock_);
        return items_.size();
    }
    int liveTimers() const
    {
        int n = 0;
        for (const auto& t : timers_) n += *t.alive ? 1 : 0;
        return n;
    }
    // Fires every live timer once.
    void tick()
    {
        auto copy = timers_;
        for (auto& t : copy)
            if (*t.alive) t.tick();
    }

private:
    struct Timer {
        std::shared_ptr<bool> alive;
        std::function<void()> tick;
        std::chrono::milliseconds interval;
    };
    std::mutex lock_;
    std::deque<std::function<void()>> items_;
    std::vector<Timer> timers_;
};

class FakeProcesses : public ProcessReader {
public:
    struct Entry {
        std::optional<std::string> exe, name, cwd;
    };
    std::map<int, Entry> table;
    mutable int reads = 0;
    std::optional<std::string> executablePath(int pid) const override { return get(pid, &Entry::exe); }
    std::optional<std::string> processName(int pid) const override { return get(pid, &Entry::name); }
    std::optional<std::string> currentDirectory(int pid) const override { return get(pid, &Entry::cwd); }

private:
    std::optional<std::string> get(int pid, std::optional<std::string> Entry::*field) const
    {
        ++reads;
        auto it = table.find(pid);
        if (it == table.end()) return std::nullopt;
        return it->second.*field;
    }
};

// A model wired to fakes, with settings in a temporary file.
struct Harness {
    TempDir dir;
    UserDefaults defaults{dir.path() / "settings.json"};
    NotificationCenter center;
    TerminalPreferences preferences{defaults, center};
    TerminalStatus status;
    TerminalFocus focus;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<ManualQueue> main = std::make_shared<ManualQueue>();
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    std::vector<std::shared_ptr<FakeView>> views;
    // Phone-access frames, heard beside the model as phone access hears them.
    std::vector<TermProtocol::Frame> remote;
    sigc::connection remoteFrames = link->subscribe({TermProtocol::Kind::pairPrompt, TermProtocol::Kind::remoteStatus},
                                                    [this](const TermProtocol::Frame& f) { remote.push_back(f); });
    TerminalSessions::Clock::time_point clock{};
    std::shared_ptr<TerminalSessions> model;

    Harness()
    {
        TerminalSessions::Collaborators c;
        c.client = link;
        c.makeView = [this](const TerminalViewOptions& options) {
            auto view = std::make_shared<FakeView>();
            view->options = options;
            views.push_back(view);
            return view;
        };
        c.processes = processes;
        c.main = main;
        c.preferences = &preferences;
        c.status = &status;
        c.focus = &focus;
        c.center = &center;
        c.baseEnvironment = [] { return TerminalEnvironment::Environment{{"PATH", "/usr/bin:/bin"}, {"TMUX", "x"}}; };
        c.version = "1.0.0";
        c.home = "/home/tester";
        c.now = [this] { return clock; };
        model = TerminalSessions::make(std::move(c));
    }

    FakeView& viewOf(const Uuid& id) { return static_cast<FakeView&>(*model->session(id)->view); }

    std::vector<Uuid> order() const
    {
        std::vector<Uuid> out;
        for (const auto& tab : model->sessions.get()) out.push_back(tab->id);
        return out;
    }
};

inline TermProtocol::SessionInfo info(const Uuid& id, std::int32_t pid = 0)
{
    TermProtocol::SessionInfo record;
    record.id = id;
    record.foregroundPid = pid;
    record.size = {80, 24};
    return record;
}

inline TermProtocol::Frame sessionsFrame(const std::vector<TermProtocol::SessionInfo>& records)
{
    return TermProtocol::Frame(TermProtocol::Kind::sessions, TermProtocol::noSession,
                               json::dumpBytes(json::put(records)));
}

} // namespace corvalune::app::test
