#pragma once
// What the browser extension reports and what it is told to do, as JSON, and the rules that turn one
// request into one answer.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune::app {

struct BrowserNowPlaying {
    std::string title;
    std::string artist;
    std::string album;
    std::optional<std::string> artwork;
    double duration = 0;
    double position = 0;
    bool playing = false;
    std::optional<double> volume;
    std::string source;
    std::optional<std::string> url;
    std::optional<std::string> trackID;

    // Required keys present with their types, optional ones absent, null or typed; others ignored.
    static std::optional<BrowserNowPlaying> decode(const std::string& json);
    bool operator==(const BrowserNowPlaying&) const = default;
};

struct BrowserCommand {
    std::string command = "none"; // none, playpause, next, previous, seek, volume
    std::optional<double> seconds;

    std::string encode() const; // compact, "command" first
    static std::optional<BrowserCommand> decode(const std::string& json);
    bool operator==(const BrowserCommand&) const = default;
};

struct HTTPRequest {
    std::string method;
    std::string path; // with the query
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;

    // One request from the bytes received so far: nothing while the head (up to the first blank line) is
    // unfinished or not UTF-8 text, or while fewer body bytes than Content-Length have arrived. A length that
    // is missing, not a decimal number or negative counts as 0; bytes after the body are ignored.
    static std::optional<HTTPRequest> parse(std::string_view bytes);
    // The request line and headers alone, once the head is complete and readable; the body stays empty.
    static std::optional<HTTPRequest> parseHead(std::string_view bytes);
    // Where the head ends (after its blank line), or nothing while it is unfinished.
    static std::optional<std::size_t> headLength(std::string_view bytes);
    // The body length the head declares, by the rule above.
    std::size_t contentLength() const;
};

struct HTTPAnswer {
    int status = 200;
    std::string reason = "OK";
    std::string body;

    // The whole response: status line, JSON type, byte length, no caching, connection closed, body.
    std::string bytes() const;
};

} // namespace corvalune::app
