#pragma once
// Connects the agent-hook socket to the daemon: where the socket lives, and what a hook event does to its
// session (the transcript it follows and its agent state).

#include "protocol/Uuid.hpp"
#include "termd/AgentState.hpp"

#include <memory>
#include <string>

namespace corvalune::termd {

class AgentHost;

namespace AgentHooks {

// Makes and starts the listener at the support folder's agent-v3.sock and hands it to the daemon; new
// shells learn the socket's path only when it listens. The handler holds the daemon weakly.
void start(const std::shared_ptr<AgentHost>& daemon);

// One hook event for session `id`, on the daemon's queue. Events for unknown sessions are ignored.
void apply(AgentHost& daemon, const Uuid& id, const AgentEvent& event);

} // namespace AgentHooks
} // namespace corvalune::termd
