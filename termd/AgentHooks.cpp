#include "termd/AgentHooks.hpp"

#include "protocol/TermProtocol.hpp"
#include "termd/AgentListener.hpp"
#include "termd/Daemon.hpp"
#include "termd/Session.hpp"
#include "termd/TranscriptTitle.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvalune::termd::AgentHooks {

void start(const std::shared_ptr<Daemon>& daemon)
{
    std::string path = daemon->supportFolder() + "/" + TermProtocol::agentSocketName();
    std::weak_ptr<Daemon> weak = daemon;
    auto listener = std::make_shared<AgentListener>(daemon->context(), path,
                                                    [weak](const Uuid& id, const AgentEvent& event) {
                                                        if (auto owner = weak.lock()) {
                                                            apply(*owner, id, event);
                                                        }
                                                    });
    if (listener->start()) {
        daemon->setAgentSocket(listener->path());
    }
    daemon->setAgentListener(std::move(listener));
}

void apply(Daemon& daemon, const Uuid& id, const AgentEvent& event)
{
    std::shared_ptr<Session> session = daemon.session(id);
    if (!session) {
        return;
    }
    if (auto path = event.find("transcript_path"); path != event.end()
        && TranscriptTitle::isAcceptable(path->second, homeFolder())
        && !(session->transcript && session->transcript->path() == path->second)) {
        session->transcript = std::make_shared<TranscriptTitle>(path->second);
        daemon.refreshTitle(*session);
    }
    daemon.setAgent(AgentState::after(event, session->agent), *session);
}

std::string homeFolder()
{
    // Read on every call, so a changed HOME is seen.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

} // namespace corvalune::termd::AgentHooks
