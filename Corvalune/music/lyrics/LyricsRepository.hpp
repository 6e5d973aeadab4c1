#pragma once
// Answers "what are the lyrics of this track?" from a small memory cache, then one JSON file per track,
// then the lyrics service over HTTPS (exact match, then search). Found lyrics and no-lyrics answers are
// remembered; failures are not.

#include "Corvalune/music/lyrics/CacheQueue.hpp"
#include "Corvalune/music/lyrics/HttpGet.hpp"
#include "Corvalune/music/lyrics/LyricsLookup.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvalune::app {

// How the repository reaches the lyrics service.
struct LyricsServiceSettings {
    std::string origin = defaultOrigin(); // scheme, host and port, no trailing slash
    unsigned idleTimeoutSeconds = 10;
    std::chrono::milliseconds requestTimeout{60000};
    std::size_t maxReplyBytes = 4 * 1024 * 1024;
    GTlsDatabase* tlsDatabase = nullptr; // null: the system's authorities (not owned)

    // The service the app is built for (a build setting).
    static std::string defaultOrigin();
    // The service's name as users know it.
    static std::string displayName();
};

class LyricsRepository : public LyricsLookup, public std::enable_shared_from_this<LyricsRepository> {
public:
    static constexpr std::size_t memoryLimit = 40;
    static constexpr double negativeCacheLifetime = 604800;
    static constexpr const char* queueLabel = "com.velmor.corvalune.lyrics";

    // One cache file: found lyrics or a remembered no-lyrics answer.
    struct CacheEntry {
        double storedAt = 0; // seconds since 2001-01-01 00:00 UTC
        std::optional<std::string> synced;
        std::optional<std::vector<std::string>> plain;
        bool instrumental = false;
        bool missing = false;
        bool operator==(const CacheEntry&) const = default;
    };

    // One record of the service's replies; every key optional.
    struct Payload {
        std::optional<std::string> syncedLyrics;
        std::optional<std::string> plainLyrics;
        std::optional<bool> instrumental;
        std::optional<double> duration;
        std::optional<std::string> trackName;
        std::optional<std::string> artistName;
    };

    struct RequestError {
        struct Http {
            int status = 0;
        };
        struct Transport {
            std::string message;
        };
        std::variant<Http, Transport> value;
    };

    // Creates the cache folder (the default one when none is given); errors there leave the repository
    // working without a disk cache.
    static std::shared_ptr<LyricsRepository> create(std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
                                                    std::optional<LyricsServiceSettings> session = std::nullopt);
    ~LyricsRepository() override;

    // "<cache home>/Corvalune/Lyrics".
    static std::filesystem::path defaultCacheDirectory();

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }

    // Completes exactly once: at once for unusable queries and cached answers, on this thread's main
    // context for answers from the service (never when the repository is released while it would have
    // to fall back to search).
    void lyrics(const LyricsQuery& query, Completion completion) override;
    // Empties the memory cache now and the folder in the background, keeping the folder.
    void clearCache();
    // Returns once every queued file write and deletion has run.
    void waitForFileWork();

    // The pure parts, for tests.
    static std::optional<Lyrics> lyrics(const Payload& payload);
    static std::optional<Lyrics> decodeBest(const std::string& body, double duration);
    static std::optional<Payload> decodePayload(const nlohmann::json& json);
    static std::string encodeEntry(const CacheEntry& entry);
    static std::optional<CacheEntry> decodeEntry(const std::string& text);
    // The timed lines as LRC text, "[mm:ss.xx] text" per line; times that are not finite or beyond any
    // song are left out.
    static std::string lrcText(const std::vector<LyricLine>& lines);
    // The entry written for an outcome (none for a failure).
    static std::optional<CacheEntry> entry(const LyricsOutcome& outcome, double storedAt);
    // The outcome a file's entry gives at `now`, none when it gives nothing (expired or empty).
    static std::optional<LyricsOutcome> outcome(const CacheEntry& entry, double now);
    // Seconds since 2001-01-01 00:00 UTC.
    static double referenceNow();

    std::string getURL(const LyricsQuery& query) const;
    std::string searchURL(const LyricsQuery& query) const;
    std::string userAgent() const;

private:
    LyricsRepository(std::filesystem::path cacheDirectory, LyricsServiceSettings settings);

    std::optional<LyricsOutcome> readCache(const LyricsQuery& query) const;
    void remember(const LyricsOutcome& outcome, const std::string& key);
    void writeCache(const LyricsOutcome& outcome, const std::string& key);
    void fetch(const LyricsQuery& query, Completion completion);
    void search(const LyricsQuery& query, Completion completion);
    void request(const std::string& url, std::function<void(std::variant<std::string, RequestError>)> completion);
    std::filesystem::path fileFor(const std::string& key) const;
    SoupSession* session();

    LyricsServiceSettings settings_;
    SoupSession* session_ = nullptr; // main thread, made by session()
    std::filesystem::path cacheDirectory_;
    bool hasFolder_ = false;
    CacheQueue queue_{queueLabel};
    std::mutex memoryLock_;
    std::map<std::string, LyricsOutcome> memory_;
    std::deque<std::string> memoryOrder_;
};

} // namespace corvalune::app
