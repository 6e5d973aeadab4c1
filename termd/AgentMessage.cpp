#include "termd/AgentMessage.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvalune::termd::AgentMessage {

std::optional<Message> parse(std::span<const std::uint8_t> data)
{
    auto lineFeed = std::find(data.begin(), data.end(), std::uint8_t('\n'));
    if (lineFeed == data.end()) {
        return std::nullopt;
    }
    std::string_view line(reinterpret_cast<const char*>(data.data()),
                          static_cast<std::size_t>(lineFeed - data.begin()));
    // Only spaces and tabs are trimmed: a carriage return stays and spoils the identifier.
    auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    // The identifier parser accepts only ASCII hex digits and hyphens, so any text that is not valid
    // UTF-8 fails here too.
    std::optional<Uuid> id = Uuid::parse(line);
    if (!id) {
        return std::nullopt;
    }
    std::span<const std::uint8_t> rest = data.subspan(static_cast<std::size_t>(lineFeed - data.begin()) + 1);
    if (rest.empty()) {
        return std::nullopt;
    }
    std::optional<json::Json> object = json::parse(rest);
    if (!object || !object->is_object()) {
        return std::nullopt;
    }
    return Message{*id, std::move(*object)};
}

AgentEvent event(const json::Json& object)
{
    static constexpr std::array<const char*, 5> keys = {"hook_event_name", "notification_type", "message", "tool_name",
                                                        "transcript_path"};
    AgentEvent out;
    if (!object.is_object()) {
        return out;
    }
    for (const char* key : keys) {
        auto it = object.find(key);
        if (it != object.end() && it->is_string()) {
            out.emplace(key, it->get<std::string>());
        }
    }
    return out;
}

} // namespace corvalune::termd::AgentMessage
