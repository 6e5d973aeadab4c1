#pragma once
// What the browser extension reports and what it is told to do, as JSON, and the rules that turn one
// request into one answer.

#include <map>
#include <optional>
#include <string>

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
};

struct HTTPAnswer {
    int status = 200;
    std::string reason = "OK";
    std::string body;

    // The whole response: status line, JSON type, byte length, no caching, connection closed, body.
    std::string bytes() const;
};

} // namespace corvalune::app
