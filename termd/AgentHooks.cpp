/*
 * Connects the agent socket to the daemon's sessions. The listener's handler passes each event to
 * the session it names, which may first switch to another transcript and then moves to the agent
 * state that follows from its current one. Events that arrive once the daemon is gone are dropped.
 */
#include "termd/AgentHooks.hpp"

#include "platform/UserFolders.hpp"
#include "protocol/TermProtocol.hpp"
#include "termd/AgentHost.hpp"
#include "termd/AgentListener.hpp"
#include "termd/Session.hpp"
#include "termd/TranscriptTitle.hpp"

namespace corvalune::termd::AgentHooks {

void start(const std::shared_ptr<AgentHost>& daemon)
{
    std::string path = daemon->supportFolder() + "/" + TermProtocol::agentSocketName();
    std::weak_ptr<AgentHost> weak = daemon;
    auto listener =
        std::make_shared<AgentListener>(daemon->context(), path, [weak](const Uuid& id, const AgentEvent& event) {
            if (auto owner = weak.lock()) {
                apply(*owner, id, event);
            }
        });
    if (listener->start()) {
        daemon->setAgentSocket(listener->path());
    }
    // The listener is handed over even when start() failed; only the socket path is withheld then.
    daemon->setAgentListener(std::move(listener));
}

void apply(AgentHost& daemon, const Uuid& id, const AgentEvent& event)
{
    std::shared_ptr<Session> session = daemon.session(id);
    if (!session) {
        return;
    }
    // An event that repeats the path already followed keeps the existing TranscriptTitle; only a
    // different, acceptable path replaces it.
    if (auto path = event.find("transcript_path");
        path != event.end() && TranscriptTitle::isAcceptable(path->second, UserFolders::current().home()) &&
        !(session->transcript && session->transcript->path() == path->second)) {
        session->transcript = std::make_shared<TranscriptTitle>(path->second);
        daemon.refreshTitle(*session);
    }
    daemon.setAgent(AgentState::after(event, session->agent), *session);
}

} // namespace corvalune::termd::AgentHooks
