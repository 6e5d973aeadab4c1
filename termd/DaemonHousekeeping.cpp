#include "termd/Daemon.hpp"

#include "platform/Log.hpp"
#include "platform/ProgramNames.hpp"
#include "termd/Session.hpp"
#include "termd/TranscriptTitle.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>

// The once-a-second housekeeping: foreground programs, agent states and titles, the idle exit, closing all.

namespace corvalune::termd {

namespace {

// Silence after which a working agent counts as idle.
constexpr double agentSilence = 10.0;
// After closeAll, the process ends at the latest this long after.
constexpr double closeAllDeadline = 3.0;

} // namespace

void Daemon::scheduleTick(std::chrono::steady_clock::time_point deadline)
{
    tickTimer_->expires_at(deadline);
    std::weak_ptr<Daemon> weak = weak_from_this();
    tickTimer_->async_wait([weak, deadline](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!self || error) return;
        self->tick();
        // After a stall (a suspended machine), carry on from now instead of catching up tick by tick.
        auto next = deadline + std::chrono::seconds(1);
        auto current = std::chrono::steady_clock::now();
        if (next < current) next = current + std::chrono::seconds(1);
        self->scheduleTick(next);
    });
}

void Daemon::tick()
{
    for (const auto& session : orderedSessions()) {
        if (this->session(session->id) != session) continue;
        std::int32_t foreground = session->foregroundPid();
        bool changed = session->refreshProcess();
        if (changed || foreground != session->lastForeground) {
            session->lastForeground = foreground;
            sendInfo(*session);
        }
        if (session->agent.kind() != AgentState::Kind::none) {
            std::string name = session->program ? ProgramNames::cleanProgramName(*session->program) : std::string();
            if (name.empty() || ProgramNames::shells().contains(name)) {
                // A shell is in the foreground again: the agent has left.
                setAgent(AgentState::none(), *session);
            } else if (session->agent.kind() == AgentState::Kind::working &&
                       now() - session->lastOutput > agentSilence) {
                setAgent(AgentState::idle(), *session);
            }
        }
        if (session->agent.kind() == AgentState::Kind::none) {
            if (session->transcript) {
                session->transcript.reset();
                sendInfo(*session);
            }
        } else if (session->transcript && session->transcript->refresh()) {
            sendInfo(*session);
        }
    }
    if (auto* phones = remote()) phones->tick();
    refusals_.flush();
    idleCheck();
}

void Daemon::refreshTitle(Session& session)
{
    if (session.transcript && session.transcript->refresh()) sendInfo(session);
}

bool Daemon::connectionWaiting() const
{
    if (listener_ < 0) return false;
    pollfd watch{listener_, POLLIN, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN);
}

void Daemon::idleCheck()
{
    if (!sessions_.empty() || !peers_.empty()) {
        idleSince_.reset();
        return;
    }
    if (!idleSince_) {
        idleSince_ = now();
        return;
    }
    if (now() - *idleSince_ <= idleExit) return;
    // A client whose connect already completed is served, not abandoned.
    if (connectionWaiting()) {
        acceptAll();
        if (!peers_.empty()) {
            idleSince_.reset();
            return;
        }
    }
    Log::info("idle; exiting");
    removeOwnSocket();
    exitProcess(0);
}

void Daemon::removeOwnSocket()
{
    struct stat current {};
    if (!boundSocket_ || lstat(path_.c_str(), &current) != 0 || !S_ISSOCK(current.st_mode)) return;
    // Another daemon may have bound the path since; its socket is not ours to remove.
    if (current.st_dev != boundSocket_->first || current.st_ino != boundSocket_->second) return;
    unlink(path_.c_str());
}

void Daemon::closeAll()
{
    Log::info("closing every session");
    exiting_ = true;
    for (const auto& session : orderedSessions()) session->hangUp();
    std::weak_ptr<Daemon> weak = weak_from_this();
    after(closeAllDeadline, [weak] {
        if (auto self = weak.lock()) self->exitProcess(0);
    });
    if (sessions_.empty()) exitProcess(0);
}
} // namespace corvalune::termd
