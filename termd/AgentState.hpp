#pragma once
// What an agent tool (Claude Code) running in a tab is doing, and how hook events move it.

#include "protocol/Records.hpp"

#include <map>
#include <string>
#include <utility>

namespace corvalune::termd {

// A hook event as the agent socket hands it on: only the text values of "hook_event_name",
// "notification_type", "message", "tool_name" and "transcript_path".
using AgentEvent = std::map<std::string, std::string>;

class AgentState {
public:
    enum class Kind { none, idle, working, done, needsYou };

    AgentState() = default;

    static AgentState none() { return AgentState(Kind::none); }
    static AgentState idle() { return AgentState(Kind::idle); }
    static AgentState working() { return AgentState(Kind::working); }
    static AgentState done() { return AgentState(Kind::done); }
    static AgentState needsYou(std::string message) { return AgentState(Kind::needsYou, std::move(message)); }

    // The state that follows `current` on one hook event. Pure.
    static AgentState after(const AgentEvent& event, const AgentState& current);

    Kind kind() const { return kind_; }
    // The needs-you text; empty for every other state.
    const std::string& message() const { return message_; }

    // The form sent to peers: the state's name, and the message only for needs-you.
    TermProtocol::AgentWire wire() const;

    friend bool operator==(const AgentState&, const AgentState&) = default;

private:
    explicit AgentState(Kind kind, std::string message = {}) : kind_(kind), message_(std::move(message)) {}

    Kind kind_ = Kind::none;
    std::string message_;
};

} // namespace corvalune::termd
