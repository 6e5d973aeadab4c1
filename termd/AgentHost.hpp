#pragma once
// What the agent hooks ask of the daemon: where the agent socket lives, the sessions the hooks report on,
// and telling the peers a session's agent state and title.

#include <utility> // before any Boost header (Boost 1.74 Asio under C++20)

#include "protocol/Uuid.hpp"
#include "termd/AgentState.hpp"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>

namespace corvalune::termd {

class AgentListener;
class Session;

class AgentHost {
public:
    virtual boost::asio::io_context& context() = 0;
    virtual const std::string& supportFolder() const = 0;
    // The agent-hook socket's path, set only while that socket listens.
    virtual void setAgentSocket(std::optional<std::string> path) = 0;
    virtual void setAgentListener(std::shared_ptr<AgentListener> listener) = 0;
    virtual std::shared_ptr<Session> session(const Uuid& id) const = 0;
    // Sends `info` when the session's transcript title changed.
    virtual void refreshTitle(Session& session) = 0;
    // Changes a session's agent state and tells every authorized peer.
    virtual void setAgent(const AgentState& state, Session& session) = 0;

protected:
    ~AgentHost() = default;
};

} // namespace corvalune::termd
