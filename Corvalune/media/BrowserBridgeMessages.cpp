/*
 * Turns JSON text from the browser into typed reports and commands, writes commands back as JSON,
 * and lays out a complete HTTP response as text. Decoding is all or nothing: the text must parse
 * to an object, required keys are read first and optional ones after, and the first mismatch
 * returns nullopt, so a caller never sees a half-filled struct. The small readers share one
 * convention: false means the whole message is rejected.
 */
#include "Corvalune/media/BrowserBridgeMessages.hpp"

#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

namespace corvalune::app {

namespace {

using Json = nlohmann::json;

bool readString(const Json& object, const char* key, std::string& into)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    into = found->get<std::string>();
    return true;
}

bool readNumber(const Json& object, const char* key, double& into)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return false;
    into = found->get<double>();
    return true;
}

// Absent or null: fine and empty. Present with another type: the report does not decode.
template <class T, class Check>
bool readOptional(const Json& object, const char* key, std::optional<T>& into, Check isType)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!isType(*found)) return false;
    into = found->get<T>();
    return true;
}

} // namespace

std::optional<BrowserNowPlaying> BrowserNowPlaying::decode(const std::string& text)
{
    // A parse failure becomes a discarded value, so the next check covers broken text as well as
    // valid JSON that is not an object, such as [1,2].
    auto json = corvalune::json::parse(text).value_or(Json::value_t::discarded);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    BrowserNowPlaying report;
    auto playing = json.find("playing");
    if (!readString(json, "title", report.title) || !readString(json, "artist", report.artist) ||
        !readString(json, "album", report.album) || !readNumber(json, "duration", report.duration) ||
        !readNumber(json, "position", report.position) || playing == json.end() || !playing->is_boolean() ||
        !readString(json, "source", report.source))
        return std::nullopt;
    // Read only after the check above has proved the key is there and boolean; get<bool>() throws
    // on another type.
    report.playing = playing->get<bool>();
    auto isString = [](const Json& j) { return j.is_string(); };
    auto isNumber = [](const Json& j) { return j.is_number(); };
    if (!readOptional(json, "artwork", report.artwork, isString) ||
        !readOptional(json, "volume", report.volume, isNumber) || !readOptional(json, "url", report.url, isString) ||
        !readOptional(json, "trackID", report.trackID, isString))
        return std::nullopt;
    return report;
}

std::string BrowserCommand::encode() const
{
    // ordered_json keeps insertion order, which puts "command" first:
    // {"command":"seek","seconds":42.5}. Without seconds the key is left out, not written as null.
    nlohmann::ordered_json json;
    json["command"] = command;
    if (seconds) json["seconds"] = *seconds;
    return json.dump();
}

std::string HTTPAnswer::bytes() const
{
    // The length counts the bytes of the body, not characters: {"error":"bad payload"} gives 23.
    // The empty line after the headers must stay, as it marks where the body begins.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

std::optional<BrowserCommand> BrowserCommand::decode(const std::string& text)
{
    auto json = corvalune::json::parse(text).value_or(Json::value_t::discarded);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    BrowserCommand command;
    if (!readString(json, "command", command.command)) return std::nullopt;
    if (!readOptional(json, "seconds", command.seconds, [](const Json& j) { return j.is_number(); }))
        return std::nullopt;
    return command;
}

} // namespace corvalune::app
