/*
 * Turns hook events into a session's agent state, and that state into its wire form. Each step
 * takes the event and the current state, changes neither and returns the next state, so events
 * must be applied in the order they happened. Notifications are weighed against the current state,
 * while the other known event names set it outright. An event with a missing or unknown name
 * leaves the state as it was.
 */
#include "termd/AgentState.hpp"

#include <array>
#include <string_view>

namespace corvalune::termd {

namespace {

// The short name of a tool: the last piece of an external tool server's "mcp__server__tool" name.
std::string toolTitle(const std::string& name)
{
    constexpr std::string_view prefix = "mcp__";
    if (!name.starts_with(prefix)) {
        return name;
    }
    std::string last;
    std::size_t start = 0;
    // Splits at every underscore and keeps the last piece that isn't empty: "mcp__files__read"
    // gives "read", and a bare "mcp__" gives "mcp". When no underscore is left, start moves past
    // the size and ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find('_', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (end > start) {
            last = name.substr(start, end - start);
        }
        start = end + 1;
    }
    return last;
}

const std::string* find(const AgentEvent& event, const char* key)
{
    auto it = event.find(key);
    return it == event.end() ? nullptr : &it->second;
}

} // namespace

AgentState AgentState::after(const AgentEvent& event, const AgentState& current)
{
    const std::string* name = find(event, "hook_event_name");
    if (name == nullptr) {
        return current;
    }
    if (*name == "SessionStart") {
        return idle();
    }
    if (*name == "UserPromptSubmit" || *name == "PreToolUse" || *name == "PostToolUse" ||
        *name == "PostToolUseFailure") {
        return working();
    }
    if (*name == "PermissionRequest") {
        const std::string* tool = find(event, "tool_name");
        // Replaces even a question already waiting. A "permission_prompt" notification that
        // follows then keeps this text, which names the tool, instead of its own message.
        return needsYou("Claude wants to use " + (tool != nullptr ? toolTitle(*tool) : std::string("a tool")));
    }
    if (*name == "Notification") {
        const std::string* type = find(event, "notification_type");
        if (type == nullptr) {
            return current;
        }
        constexpr std::array<std::string_view, 4> needsYouTypes = {"permission_prompt", "elicitation_dialog",
                                                                   "elicitation_url_dialog", "agent_needs_input"};
        for (std::string_view t : needsYouTypes) {
            if (*type == t) {
                // A waiting question keeps its first text until something else happens.
                if (current.kind() == Kind::needsYou) {
                    return current;
                }
                const std::string* message = find(event, "message");
                return needsYou(message != nullptr ? *message : std::string("Claude needs you"));
            }
        }
        // Idling must not hide a finished turn or an open question, so done and needsYou stay
        // until another event changes them.
        if (*type == "idle_prompt") {
            switch (current.kind()) {
            case Kind::none:
            case Kind::idle:
            case Kind::working: return idle();
            case Kind::done:
            case Kind::needsYou: return current;
            }
        }
        return current;
    }
    if (*name == "Stop" || *name == "StopFailure") {
        return done();
    }
    if (*name == "SessionEnd") {
        return none();
    }
    return current;
}

TermProtocol::AgentWire AgentState::wire() const
{
    TermProtocol::AgentWire out;
    switch (kind_) {
    case Kind::none: out.state = "none"; break;
    case Kind::idle: out.state = "idle"; break;
    case Kind::working: out.state = "working"; break;
    case Kind::done: out.state = "done"; break;
    // Only this state carries a message; for the others the field keeps its default.
    case Kind::needsYou:
        out.state = "needsYou";
        out.message = message_;
        break;
    }
    return out;
}

} // namespace corvalune::termd
