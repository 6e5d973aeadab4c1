#pragma once
// The message a Claude Code hook sends to the agent socket: a session identifier, a line feed, and the
// hook's JSON object.

#include "protocol/Json.hpp"
#include "protocol/Uuid.hpp"
#include "termd/AgentState.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace corvalune::termd::AgentMessage {

struct Message {
    Uuid id;
    json::Json object; // always a JSON object
};

// Splits and checks one message; nothing unless the first line is a UUID (spaces and tabs around it
// allowed) and the rest is a JSON object.
std::optional<Message> parse(std::span<const std::uint8_t> data);

// The part of a hook's object the daemon uses: the five known keys whose values are strings.
AgentEvent event(const json::Json& object);

} // namespace corvalune::termd::AgentMessage
