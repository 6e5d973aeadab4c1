/*
 * Turns raw request bytes into a method, path, headers and body, and JSON text into reports and
 * commands and back. A request passes from headLength to parseHead, then parse adds the body once
 * contentLength bytes have arrived; that body is what BrowserNowPlaying::decode reads. On the way
 * out, BrowserCommand::encode makes the JSON that HTTPAnswer::bytes wraps in a response. Nothing
 * is kept between calls, and input that is incomplete or malformed gives an empty optional.
 */
#include "Corvalune/music/media/BrowserBridgeMessages.hpp"

#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace corvalune::app {

namespace {

using Json = nlohmann::json;

// False covers a missing key, null and any other type, and leaves `into` as it was. Callers must
// check the result, or a default such as "none" would pass for a received value.
bool readString(const Json& object, const char* key, std::string& into)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    into = found->get<std::string>();
    return true;
}

// Integers count as numbers too, so 180 arrives as 180.0; a quoted "180" is refused.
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

// Strict check, one character per pass: the lead byte gives the number of continuation bytes and
// the least code point allowed for that length. For E2 82 AC, extra is 2 and code grows from 0x2
// to 0x82 to 0x20AC, which is above 0x800 and passes.
bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms (C0 80 gives 0, below 0x80), values beyond Unicode's range and
        // UTF-16 surrogates.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Strips spaces and tabs only. Text with nothing else returns early, since the length sum needs a
// real first position.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::optional<std::size_t> HTTPRequest::headLength(std::string_view bytes)
{
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    return end + 4;
}

// The whole value must be digits after an optional plus: "+12" gives 12, while "12a", "-5" and a
// number too large for long long give 0.
std::size_t HTTPRequest::contentLength() const
{
    auto found = headers.find("content-length");
    if (found == headers.end()) return 0;
    const auto& text = found->second;
    long long length = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, length);
    if (error != std::errc() || end != last || first == last || length < 0) return 0;
    return static_cast<std::size_t>(length);
}

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view bytes)
{
    auto request = parseHead(bytes);
    if (!request) return std::nullopt;
    // Safe to dereference, as parseHead succeeds only when the head is complete; headEnd is
    // therefore at most bytes.size() and the subtraction below cannot wrap.
    const auto headEnd = *headLength(bytes);
    const auto length = request->contentLength();
    if (bytes.size() - headEnd < length) return std::nullopt;
    request->body = std::string(bytes.substr(headEnd, length));
    return request;
}

std::optional<HTTPRequest> HTTPRequest::parseHead(std::string_view bytes)
{
    const auto headEnd = headLength(bytes);
    if (!headEnd) return std::nullopt;
    // Dropping the four closing bytes leaves no blank line for the loop to meet at the end.
    const auto head = bytes.substr(0, *headEnd - 4);
    if (!isUtf8(head)) return std::nullopt;

    HTTPRequest request;
    std::size_t lineStart = 0;
    bool first = true;
    // The last line has no line break after it, so lineEnd becomes head.size() and the step of 2
    // carries lineStart past the end, which stops the loop.
    while (lineStart <= head.size()) {
        auto lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = head.size();
        const auto line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const auto space = line.find(' ');
            if (space == std::string_view::npos) return std::nullopt;
            request.method = std::string(line.substr(0, space));
            const auto rest = line.substr(space + 1);
            // With no second space, find returns npos and substr takes the whole rest, so "GET /x"
            // without a version still gives "/x".
            request.path = std::string(rest.substr(0, rest.find(' ')));
            continue;
        }
        const auto colon = line.find(':');
        // A line without a colon is skipped and does not fail the request.
        if (colon == std::string_view::npos) continue;
        std::string name(trimmed(line.substr(0, colon)));
        // Lookups such as "content-length" use lower-case keys, so names are folded here, ASCII
        // letters only and independent of locale.
        for (auto& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // A repeated header overwrites the earlier value, so the last one counts.
        request.headers[name] = std::string(trimmed(line.substr(colon + 1)));
    }
    return request;
}

std::optional<BrowserNowPlaying> BrowserNowPlaying::decode(const std::string& text)
{
    // A failed parse becomes a discarded value, so one test below handles both bad JSON and JSON
    // that is not an object.
    auto json = corvalune::json::parse(text).value_or(Json::value_t::discarded);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    BrowserNowPlaying report;
    auto playing = json.find("playing");
    // The playing iterator is compared with end() before it is dereferenced; the order of these
    // tests matters.
    if (!readString(json, "title", report.title) || !readString(json, "artist", report.artist) ||
        !readString(json, "album", report.album) || !readNumber(json, "duration", report.duration) ||
        !readNumber(json, "position", report.position) || playing == json.end() || !playing->is_boolean() ||
        !readString(json, "source", report.source))
        return std::nullopt;
    report.playing = playing->get<bool>();
    auto isString = [](const Json& j) { return j.is_string(); };
    auto isNumber = [](const Json& j) { return j.is_number(); };
    if (!readOptional(json, "artwork", report.artwork, isString) ||
        !readOptional(json, "volume", report.volume, isNumber) || !readOptional(json, "url", report.url, isString) ||
        !readOptional(json, "trackID", report.trackID, isString))
        return std::nullopt;
    return report;
}

// The ordered JSON type keeps insertion order, where the plain one would sort keys. A seek to 30
// gives {"command":"seek","seconds":30.0}; without seconds the key is left out, not written as
// null.
std::string BrowserCommand::encode() const
{
    nlohmann::ordered_json json;
    json["command"] = command;
    if (seconds) json["seconds"] = *seconds;
    return json.dump();
}

// Content-Length is the body's size in bytes, not characters: 18 for {"command":"none"}. It must
// match the body appended after the blank line.
std::string HTTPAnswer::bytes() const
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// Accepts what encode writes. The command word itself is not checked against the known ones, so
// any string decodes, and a null "seconds" reads as absent.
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
