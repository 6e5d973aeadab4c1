/*
 * Answers lyrics lookups from memory, then from a cache file, then from the web service, and
 * stores what it learns on the way back. lyrics() drives this: a miss goes to fetch(), which asks
 * for an exact match and hands over to search() when the service answers without usable lyrics,
 * both through request(). Answers other than failures are put in memory and queued for writing to
 * disk. The memory map and its order list share memoryLock_; file writes and deletions run on
 * queue_, while cache files are read on the calling thread.
 */
#include "Corvalune/music/lyrics/LyricsRepository.hpp"

#include "Corvalune/base/AppInfo.hpp"
#include "Corvalune/music/lyrics/CacheFolder.hpp"
#include "platform/AtomicFile.hpp"
#include "protocol/Json.hpp"

#include <glib.h>
#include <libsoup/soup.h>

#include <fstream>
#include <sstream>

#ifndef CORVALUNE_LYRICS_ORIGIN
#define CORVALUNE_LYRICS_ORIGIN "https://lrclib.net"
#endif
#ifndef CORVALUNE_LYRICS_SERVICE_NAME
#define CORVALUNE_LYRICS_SERVICE_NAME "LRCLIB"
#endif

namespace corvalune::app {
namespace {

// Cache files are small; anything far larger is not one of ours.
constexpr std::uintmax_t maximumCacheFileBytes = 8 * 1024 * 1024;

// "A&B" becomes "A%26B"; with UTF-8 not allowed through, "é" becomes "%C3%A9".
std::string queryValue(const std::string& value)
{
    // Everything but the unreserved characters is escaped, so "&", "=", "+" and "#" stay inside the value.
    char* escaped = g_uri_escape_string(value.c_str(), nullptr, FALSE);
    std::string out(escaped ? escaped : "");
    g_free(escaped);
    return out;
}

std::string httpFailure(int status) { return "HTTP " + std::to_string(status); }

} // namespace

std::string LyricsServiceSettings::defaultOrigin() { return CORVALUNE_LYRICS_ORIGIN; }

std::string LyricsServiceSettings::displayName() { return CORVALUNE_LYRICS_SERVICE_NAME; }

std::shared_ptr<LyricsRepository> LyricsRepository::create(std::optional<std::filesystem::path> cacheDirectory,
                                                           std::optional<LyricsServiceSettings> session)
{
    // The object must be owned by a shared_ptr before any lookup, because weak_from_this() gives
    // an empty pointer otherwise. The constructor is private, so make_shared cannot be used here.
    return std::shared_ptr<LyricsRepository>(new LyricsRepository(cacheDirectory.value_or(defaultCacheDirectory()),
                                                                  session.value_or(LyricsServiceSettings{})));
}

LyricsRepository::LyricsRepository(std::filesystem::path cacheDirectory, LyricsServiceSettings settings)
    : settings_(std::move(settings)), cacheDirectory_(std::move(cacheDirectory))
{
    while (!settings_.origin.empty() && settings_.origin.back() == '/') settings_.origin.pop_back();
    // When this is false, reading, writing and clearing files are all skipped, and lookups go on
    // with memory and the service.
    hasFolder_ = CacheFolder::prepare(cacheDirectory_);
}

LyricsRepository::~LyricsRepository()
{
    // Requests in flight hold the session themselves.
    if (session_) g_object_unref(session_);
}

// Made at the first request: an app that never asks for lyrics pays nothing for the HTTP stack.
SoupSession* LyricsRepository::session()
{
    if (!session_) session_ = makeEphemeralSession(settings_.idleTimeoutSeconds, userAgent(), settings_.tlsDatabase);
    return session_;
}

std::filesystem::path LyricsRepository::defaultCacheDirectory() { return CacheFolder::defaultPath("Lyrics"); }

std::string LyricsRepository::userAgent() const
{
    return "Corvalune/" + AppInfo::version() + " (Linux menu-bar player)";
}

std::string LyricsRepository::getURL(const LyricsQuery& query) const
{
    // The constructor has stripped trailing slashes from the origin, so the path joins with
    // exactly one.
    return settings_.origin + "/api/get?track_name=" + queryValue(query.title) +
           "&artist_name=" + queryValue(query.artist) + "&album_name=" + queryValue(query.album) +
           "&duration=" + std::to_string(query.roundedDuration());
}

std::string LyricsRepository::searchURL(const LyricsQuery& query) const
{
    // Album and length are not sent; search() keeps the length to rank the results itself.
    std::string url = settings_.origin + "/api/search?track_name=" + queryValue(query.title);
    if (!query.artist.empty()) url += "&artist_name=" + queryValue(query.artist);
    return url;
}

void LyricsRepository::lyrics(const LyricsQuery& query, Completion completion)
{
    if (!query.isUsable()) {
        completion(LyricsOutcome::notFound());
        return;
    }
    const std::string key = query.cacheKey();
    // The hit is copied out so that the completion runs after the lock is released. A completion
    // that calls lyrics() or clearCache() would otherwise lock the same non-recursive mutex again
    // and deadlock.
    std::optional<LyricsOutcome> cached;
    {
        std::lock_guard lock(memoryLock_);
        if (auto it = memory_.find(key); it != memory_.end()) cached = it->second;
    }
    if (cached) {
        completion(std::move(*cached));
        return;
    }
    if (auto fromFile = readCache(query)) {
        // Only memory is filled here. The file is not rewritten, so a no-lyrics answer keeps its
        // first storedAt and still expires on time.
        remember(*fromFile, key);
        completion(std::move(*fromFile));
        return;
    }
    // A weak pointer keeps a request in flight from prolonging the repository's life. If it is
    // gone when the answer comes, nothing is stored but the caller still gets the outcome.
    std::weak_ptr<LyricsRepository> weak = weak_from_this();
    fetch(query, [weak, key, completion = std::move(completion)](LyricsOutcome outcome) {
        // A failure is left out of both caches, so the next lookup of the track asks the service
        // again.
        if (!outcome.isFailed()) {
            if (auto self = weak.lock()) {
                self->remember(outcome, key);
                self->writeCache(outcome, key);
            }
        }
        completion(std::move(outcome));
    });
}

void LyricsRepository::clearCache()
{
    {
        // Both containers are emptied under one lock because remember() relies on them holding the
        // same keys.
        std::lock_guard lock(memoryLock_);
        memory_.clear();
        memoryOrder_.clear();
    }
    if (!hasFolder_) return;
    // The folder path is copied into the job, which therefore does not touch the repository.
    queue_.async([folder = cacheDirectory_] { CacheFolder::removeContents(folder); });
}

void LyricsRepository::waitForFileWork() { queue_.drain(); }

std::filesystem::path LyricsRepository::fileFor(const std::string& key) const
{
    // cacheKey() has already turned "/" and "." into "-", so the key stays a single file name
    // inside the folder.
    return cacheDirectory_ / (key + ".json");
}

std::optional<LyricsOutcome> LyricsRepository::readCache(const LyricsQuery& query) const
{
    // Each early return below means a cache miss, not an error: the lookup then goes on to the
    // service.
    if (!hasFolder_) return std::nullopt;
    const auto file = fileFor(query.cacheKey());
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > maximumCacheFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const auto entry = decodeEntry(text.str());
    if (!entry) return std::nullopt;
    return outcome(*entry, referenceNow());
}

void LyricsRepository::remember(const LyricsOutcome& outcome, const std::string& key)
{
    std::lock_guard lock(memoryLock_);
    // A key enters the order list once. Storing it again replaces the outcome but keeps its place,
    // so eviction follows first insertion, not last use: with 40 keys held, a 41st drops the
    // oldest.
    if (memory_.find(key) == memory_.end()) memoryOrder_.push_back(key);
    memory_.insert_or_assign(key, outcome);
    while (memoryOrder_.size() > memoryLimit) {
        memory_.erase(memoryOrder_.front());
        memoryOrder_.pop_front();
    }
}

void LyricsRepository::writeCache(const LyricsOutcome& outcome, const std::string& key)
{
    if (!hasFolder_) return;
    // The entry is built now, with the current time, and moved into the job; encoding and writing
    // happen on the queue. Mode 0600 limits the file to its owner.
    auto built = entry(outcome, referenceNow());
    if (!built) return;
    queue_.async(
        [file = fileFor(key), entry = std::move(*built)] { writeFileAtomically(file, encodeEntry(entry), 0600); });
}

void LyricsRepository::fetch(const LyricsQuery& query, Completion completion)
{
    // An exact match needs both an artist and a length. A length of 90000 s is over the one-day
    // limit, counts as 0 and goes straight to search.
    if (!(query.usableDuration() > 0) || query.artist.empty()) {
        search(query, std::move(completion));
        return;
    }
    std::weak_ptr<LyricsRepository> weak = weak_from_this();
    request(getURL(query),
            [weak, query, completion = std::move(completion)](std::variant<std::string, RequestError> reply) mutable {
                // A body without usable lyrics falls through to the search at the end, as does a
                // 404. A transport error or another status ends the lookup as failed, since it
                // says nothing about whether lyrics exist.
                if (const auto* body = std::get_if<std::string>(&reply)) {
                    if (!body->empty()) {
                        const auto json = corvalune::json::parse(*body).value_or(nlohmann::json::value_t::discarded);
                        if (auto payload = decodePayload(json)) {
                            // This is the static overload taking a Payload, so it needs no live
                            // repository.
                            if (auto found = lyrics(*payload)) {
                                completion(LyricsOutcome::found(std::move(*found)));
                                return;
                            }
                        }
                    }
                } else {
                    const auto& error = std::get<RequestError>(reply).value;
                    if (const auto* transport = std::get_if<RequestError::Transport>(&error)) {
                        completion(LyricsOutcome::failed(transport->message));
                        return;
                    }
                    const int status = std::get<RequestError::Http>(error).status;
                    if (status != 404) {
                        completion(LyricsOutcome::failed(httpFailure(status)));
                        return;
                    }
                }
                if (auto self = weak.lock()) self->search(query, std::move(completion));
            });
}

void LyricsRepository::search(const LyricsQuery& query, Completion completion)
{
    // The length is copied because the callback captures no repository and can run after its
    // release.
    const double duration = query.usableDuration();
    request(searchURL(query),
            [duration, completion = std::move(completion)](std::variant<std::string, RequestError> reply) {
                if (const auto* body = std::get_if<std::string>(&reply)) {
                    // An empty list, an unreadable reply and records without lyrics all give
                    // nothing here and end as a no-lyrics answer, which lyrics() then remembers.
                    if (auto best = decodeBest(*body, duration)) {
                        completion(LyricsOutcome::found(std::move(*best)));
                    } else {
                        completion(LyricsOutcome::notFound());
                    }
                    return;
                }
                const auto& error = std::get<RequestError>(reply).value;
                if (const auto* transport = std::get_if<RequestError::Transport>(&error)) {
                    completion(LyricsOutcome::failed(transport->message));
                    return;
                }
                const int status = std::get<RequestError::Http>(error).status;
                completion(status == 404 ? LyricsOutcome::notFound() : LyricsOutcome::failed(httpFailure(status)));
            });
}

void LyricsRepository::request(const std::string& url,
                               std::function<void(std::variant<std::string, RequestError>)> completion)
{
    HttpGetOptions options;
    options.requestTimeout = settings_.requestTimeout;
    options.maxBodyBytes = settings_.maxReplyBytes;
    // Reduces the HTTP result to a body or a RequestError, keeping a missing reply apart from an
    // error status so that callers can treat 404 specially.
    httpGet(session(), url, options, [completion = std::move(completion)](HttpResult result) {
        if (result.kind == HttpResult::Kind::transport) {
            completion(RequestError{RequestError::Transport{result.message}});
        } else if (result.isSuccess()) {
            completion(std::move(result.body));
        } else {
            completion(RequestError{RequestError::Http{result.status}});
        }
    });
}

} // namespace corvalune::app
