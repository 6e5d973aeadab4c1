#include "termd/Session.hpp"

#include "platform/ForegroundProcess.hpp"
#include "platform/ProgramNames.hpp"
#include "termd/Failure.hpp"
#include "termd/Peer.hpp"
#include "termd/SessionHost.hpp"
#include "termd/TranscriptTitle.hpp"

#include <algorithm>

namespace corvalune::termd {

namespace {

std::int64_t clampSide(std::int64_t value)
{
    if (value < 3) return 2;
    if (value > 1000) return 1000;
    return value;
}

} // namespace

TermProtocol::Size clampedSize(TermProtocol::Size size)
{
    return TermProtocol::Size{clampSide(size.cols), clampSide(size.rows)};
}

Session::Session(const Uuid& id, const TermProtocol::Size& size, SessionHost& daemon, std::shared_ptr<PtyRunner> runner,
                 std::uint64_t serial)
    : id(id), created(TermProtocol::now()), serial(serial), size(size), replay(replayCapacity),
      lastOutput(daemon.now()), process(std::move(runner)), daemon_(daemon)
{}

std::shared_ptr<Session> Session::make(const Uuid& id, const TermProtocol::Size& size, SessionHost& daemon,
                                       std::shared_ptr<PtyRunner> runner, std::uint64_t serial)
{
    std::shared_ptr<Session> session(new Session(id, size, daemon, std::move(runner), serial));
    std::weak_ptr<Session> weak = session;
    session->process->setCallbacks(PtyRunner::Callbacks{
        .output =
            [weak](ByteView bytes) {
                if (auto self = weak.lock()) self->dataReceived(bytes);
            },
        .exited =
            [weak](std::optional<std::int32_t> code) {
                if (auto self = weak.lock()) self->daemon_.ended(*self, code);
            },
        .failedToStart =
            [weak](const std::string& description) {
                if (auto self = weak.lock()) self->processFailedToStart(description);
            },
    });
    return session;
}

void Session::start(const std::string& executable, const std::string& argv0,
                    const std::vector<std::string>& environment, const std::string& directory)
{
    PtyRunner::Launch launch{executable, argv0, environment, directory, 0, 0, Failure::tab(id)};
    // The window fields are 16 bits; sizes that do not fit are clamped like any resize.
    TermProtocol::Size initial = size;
    if (initial.cols < 0 || initial.cols > 65535 || initial.rows < 0 || initial.rows > 65535) {
        initial = clampedSize(initial);
        size = initial;
    }
    launch.cols = static_cast<int>(initial.cols);
    launch.rows = static_cast<int>(initial.rows);
    process->start(launch);
}

namespace {

// The session's own output not yet read by an attached client (queued, or in the kernel's socket buffer) past
// which its shell is held back. The hold ends once the client has read down to the low mark. A client that
// keeps up still has about one 64 KiB pass unread when the next is sent: a mark at one pass held the shell after
// nearly every pass, each hold one more wait, wakeup and re-arm, which cost more CPU per MiB than the relay itself.
constexpr std::size_t backlogHigh = 96 * 1024;
constexpr std::size_t backlogLow = backlogHigh / 2;
// While keys typed in another tab are recent, their echoes would wait behind all of that, and behind a relay
// that keeps the machine's cores busy: passes then read only what keeps 32 KiB unread, and a held shell is let
// go once its clients have read down to 16 KiB. A flood runs at a fraction of its rate while someone types
// elsewhere, and at its full rate otherwise.
constexpr std::size_t typingHigh = 32 * 1024;
constexpr std::size_t typingLow = 16 * 1024;
// Passes smaller than this cost more in calls than the bytes they carry.
constexpr std::size_t smallestPass = 4 * 1024;
// A client that does not read at all only slows the shell: after this long the output flows again, and that
// client is dropped once its queue reaches its cap. Not while someone types in another tab: see
// scheduleBacklogCheck.
constexpr double longestHold = 0.05;
constexpr double backlogPoll = 0.002;
// Output that flows after a hold ran out of time before the next may start: a quarter MiB per hold, whatever
// the size of the shell's reads, so a client that lags for long is still reached (or dropped) at that pace.
constexpr std::size_t flowAfterHold = 256 * 1024;

} // namespace

void Session::dataReceived(ByteView bytes)
{
    replay.append(bytes);
    lastOutput = daemon_.now();
    daemon_.broadcastOutput(id, std::span(&bytes, 1));
    checkBacklog(bytes.size());
}

void Session::checkBacklog(std::size_t passed)
{
    if (freeFlow_ > 0) {
        freeFlow_ -= std::min(freeFlow_, passed);
        return;
    }
    if (outputPaused_) return;
    const bool typing = daemon_.typingElsewhere(id);
    const std::size_t backlog = daemon_.attachedBacklog(id);
    if (!typing) {
        if (backlog <= backlogHigh) {
            process->limitPass(0);
            return;
        }
        hold(backlogLow);
        return;
    }
    if (backlog + smallestPass <= typingHigh) {
        process->limitPass(typingHigh - backlog);
        return;
    }
    hold(typingLow);
}

void Session::hold(std::size_t low)
{
    outputPaused_ = true;
    holdLow_ = low;
    process->pauseOutput(true);
    pausedAt_ = daemon_.now();
    watched_ = daemon_.watchBacklog(id, low);
    scheduleBacklogCheck();
}

void Session::backlogEased()
{
    if (!outputPaused_) return;
    if (daemon_.attachedBacklog(id) <= holdLow_) {
        endHold(true);
        return;
    }
    watched_ = daemon_.watchBacklog(id, holdLow_);
    scheduleBacklogCheck();
}

void Session::endHold(bool drained)
{
    outputPaused_ = false;
    if (drained) {
        // The first pass after the hold keeps to the marks like any other.
        const std::size_t backlog = std::min(daemon_.attachedBacklog(id), typingHigh - smallestPass);
        process->limitPass(daemon_.typingElsewhere(id) ? typingHigh - backlog : 0);
    } else {
        freeFlow_ = flowAfterHold;
        process->limitPass(0);
    }
    process->pauseOutput(false);
}

void Session::scheduleBacklogCheck()
{
    // While every client behind says when it has read its backlog, the only look left is the one that ends a
    // hold that ran out of time; otherwise the backlog is looked at every few milliseconds. One look at a time
    // is pending, whatever the number of holds: a flood is held once per pass.
    double now = daemon_.now();
    double due = watched_ ? pausedAt_ + longestHold : now + backlogPoll;
    if (checkDue_ > 0 && checkDue_ <= due) return;
    checkDue_ = due;
    std::weak_ptr<Session> weak = weak_from_this();
    daemon_.after(std::max(0.0, due - now), [weak, due] {
        auto self = weak.lock();
        if (!self || self->checkDue_ != due) return;
        self->checkDue_ = 0;
        if (!self->outputPaused_) return;
        bool drained = self->daemon_.attachedBacklog(self->id) <= self->holdLow_;
        bool outOfTime = self->daemon_.now() - self->pausedAt_ >= longestHold;
        if (outOfTime && !drained && self->daemon_.typingElsewhere(self->id)) {
            // Someone types in another tab, so the clients are there and read; they are only slow with this
            // flood. Flowing on would put a quarter MiB ahead of every echo of theirs: the hold starts over.
            self->pausedAt_ = self->daemon_.now();
            outOfTime = false;
        }
        if (drained || outOfTime) {
            self->endHold(drained);
            return;
        }
        self->scheduleBacklogCheck();
    });
}

void Session::processFailedToStart(const std::string& description)
{
    Failure::report(Failure::tab(id), "shell failed to start: " + description);
    std::string text = "\r\nThe shell could not start: " + description + "\r\n";
    replay.append(TermProtocol::viewOf(text));
    daemon_.broadcast(TermProtocol::Frame(TermProtocol::Kind::output, id, TermProtocol::bytesOf(text)), id);
    daemon_.ended(*this, std::nullopt);
}

void Session::hangUp()
{
    if (!process->running()) return;
    pid_t pgrp = process->foregroundGroup();
    process->hangUp(pgrp);
    std::weak_ptr<Session> weak = weak_from_this();
    daemon_.after(2.0, [weak, pgrp] {
        auto self = weak.lock();
        if (!self || !self->process->running() || self->process->shellPid() <= 0) return;
        self->process->kill(pgrp);
    });
}

void Session::resize(TermProtocol::Size requested, bool forceRedraw)
{
    TermProtocol::Size clamped = clampedSize(requested);
    if (forceRedraw && clamped == size) {
        // A same-size change is silent; one row less first makes the program redraw.
        process->setWindowSize(static_cast<int>(clamped.cols), static_cast<int>(clamped.rows - 1));
    }
    if (clamped != size) {
        size = clamped;
        daemon_.announceSize(*this);
    }
    process->setWindowSize(static_cast<int>(clamped.cols), static_cast<int>(clamped.rows));
}

std::int32_t Session::foregroundPid() const
{
    if (!process->running()) return 0;
    pid_t group = process->foregroundGroup();
    return group < 1 ? process->shellPid() : group;
}

std::optional<std::string> Session::title() const
{
    if (transcript) return transcript->title();
    return std::nullopt;
}

TermProtocol::SessionInfo Session::info() const
{
    TermProtocol::SessionInfo record;
    record.id = id;
    record.created = created;
    record.shellPid = process->shellPid() > 0 ? process->shellPid() : 0;
    record.foregroundPid = foregroundPid();
    record.size = size;
    record.program = program;
    record.directory = directory;
    record.agent = agent.wire();
    record.title = title();
    return record;
}

TermProtocol::ProcessInfo Session::processInfo() const
{
    return TermProtocol::ProcessInfo{foregroundPid(), program, directory, title()};
}

bool Session::refreshProcess()
{
    pid_t fg = foregroundPid();
    if (fg <= 0) return false;
    auto name = ProgramNames::programName(ForegroundProcess::name(fg), ForegroundProcess::executablePath(fg));
    auto folder = ForegroundProcess::currentDirectory(fg);
    bool changed = false;
    if (name && program != name) {
        program = name;
        changed = true;
    }
    if (folder && !folder->empty() && directory != folder) {
        directory = folder;
        changed = true;
    }
    return changed;
}

bool Session::isOwner(const Peer& peer) const
{
    auto current = owner.lock();
    return current.get() == &peer;
}

} // namespace corvalune::termd
