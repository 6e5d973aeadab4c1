// The repository's pure parts: the service's reply records, the choice among search results, and the
// cache file format.
#include "Corvalune/music/lyrics/LRCParser.hpp"
#include "Corvalune/music/lyrics/LyricsRepository.hpp"
#include "Corvalune/music/lyrics/UnicodeText.hpp"
#include "protocol/Json.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace corvalune::app {
namespace {

using Json = nlohmann::json;

// Reads an optional key: absent or null gives nothing; a wrong type makes the record undecodable.
template <class T, class Check>
bool readOptional(const Json& object, const char* key, Check isType, std::optional<T>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    // The type is checked first because get<T>() throws on a mismatch. A duration sent as the
    // string "215" therefore rejects its record.
    if (!isType(*it)) return false;
    out = it->template get<T>();
    return true;
}

bool isString(const Json& j) { return j.is_string(); }
bool isBool(const Json& j) { return j.is_boolean(); }
bool isNumber(const Json& j) { return j.is_number(); }

std::optional<std::vector<std::string>> stringArray(const Json& json)
{
    // One item that is not a string rejects the whole array, while an empty array gives an empty
    // vector rather than none.
    if (!json.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : json) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// "%05.2f" of a number of seconds in 0…60, whatever the user's locale.
std::string twoDecimals(double seconds)
{
    char buffer[32];
    // to_chars ignores the locale, so the separator stays a point. 5.5 gives "5.50", then "05.50"
    // after padding; 59.999 rounds up to "60.00".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 2);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0.00");
    if (text.size() < 5) text.insert(0, 5 - text.size(), '0');
    return text;
}

} // namespace

std::optional<LyricsRepository::Payload> LyricsRepository::decodePayload(const Json& json)
{
    // A discarded value, which callers pass for text that did not parse, is not an object and ends
    // here too.
    if (!json.is_object()) return std::nullopt;
    Payload payload;
    // Unknown keys are ignored and "{}" decodes to an empty payload; only a key of the wrong type
    // fails the record.
    const bool ok = readOptional(json, "syncedLyrics", isString, payload.syncedLyrics) &&
                    readOptional(json, "plainLyrics", isString, payload.plainLyrics) &&
                    readOptional(json, "instrumental", isBool, payload.instrumental) &&
                    readOptional(json, "duration", isNumber, payload.duration) &&
                    readOptional(json, "trackName", isString, payload.trackName) &&
                    readOptional(json, "artistName", isString, payload.artistName);
    if (!ok) return std::nullopt;
    // A length that is not a number would give decodeBest() a distance that cannot be ordered,
    // which its sort requires.
    if (payload.duration && !std::isfinite(*payload.duration)) payload.duration.reset();
    return payload;
}

std::optional<Lyrics> LyricsRepository::lyrics(const Payload& payload)
{
    std::optional<Lyrics> result;
    // The instrumental flag wins over any text, and synced text wins over plain.
    if (payload.instrumental.value_or(false)) {
        result = Lyrics{};
        result->isInstrumental = true;
    } else if (payload.syncedLyrics && !payload.syncedLyrics->empty()) {
        Lyrics parsed = LRCParser::parse(*payload.syncedLyrics);
        // Synced text that parses to nothing leaves the result unset, so the plain text below
        // still gets its chance.
        if (!parsed.synced.empty() || !parsed.plain.empty()) result = std::move(parsed);
    }
    if (!result && !payload.instrumental.value_or(false) && payload.plainLyrics && !payload.plainLyrics->empty()) {
        Lyrics plain;
        // A CR LF pair ends one line, as it does in the LRC reader (where the empty piece is skipped).
        for (const auto& line : unicode::splitLinesJoiningCRLF(*payload.plainLyrics)) {
            plain.plain.push_back(unicode::trimHorizontal(line));
        }
        result = std::move(plain);
    }
    if (result) {
        // These names are not part of CacheEntry, so an answer read back from a file comes without
        // them.
        result->matchedTrack = payload.trackName.value_or("");
        result->matchedArtist = payload.artistName.value_or("");
    }
    return result;
}

std::optional<Lyrics> LyricsRepository::decodeBest(const std::string& body, double duration)
{
    const Json json = corvalune::json::parse(body).value_or(Json::value_t::discarded);
    if (json.is_discarded() || !json.is_array() || json.empty()) return std::nullopt;
    std::vector<Payload> payloads;
    for (const auto& item : json) {
        auto payload = decodePayload(item);
        // One undecodable record rejects the whole reply, not just itself.
        if (!payload) return std::nullopt;
        payloads.push_back(std::move(*payload));
    }
    const bool byDuration = std::isfinite(duration) && duration > 0;
    // Pairs compare by synced text first, then by distance in length. For a 200 s track, a synced
    // record of 230 s ranks (0, 30) ahead of a plain one of 200 s at (1, 0). A record without a
    // length counts as 0 s long, here 200 away.
    auto rank = [&](const Payload& p) {
        const bool synced = p.syncedLyrics && !p.syncedLyrics->empty();
        const double distance = byDuration ? std::abs(p.duration.value_or(0) - duration) : 0;
        return std::pair(synced ? 0 : 1, distance);
    };
    // A stable sort keeps the service's own order among equal ranks, which decides within each
    // group when the track's length is unknown.
    std::stable_sort(payloads.begin(), payloads.end(),
                     [&](const Payload& a, const Payload& b) { return rank(a) < rank(b); });
    // The best-ranked record can still yield no lyrics, for instance when its synced text parses
    // to nothing, so the next ones are tried in turn.
    for (const auto& payload : payloads) {
        if (auto found = lyrics(payload)) return found;
    }
    return std::nullopt;
}

std::string LyricsRepository::lrcText(const std::vector<LyricLine>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        if (!std::isfinite(line.time) || line.time < 0 || line.time > LRCParser::maximumTime) continue;
        // 75.5 s gives minute 1 and 15.5 seconds, written as "[01:15.50] " before the text.
        const auto whole = static_cast<long long>(line.time);
        const long long minutes = whole / 60;
        const double seconds = std::fmod(line.time, 60.0);
        // Testing the text rather than the index avoids a blank first line when the leading lines
        // were skipped.
        if (!text.empty()) text += '\n';
        std::string minutesText = std::to_string(minutes);
        if (minutesText.size() < 2) minutesText.insert(0, 1, '0');
        // The space keeps a text that itself begins with "[" from reading back as another tag.
        text += "[" + minutesText + ":" + twoDecimals(seconds) + "] " + line.text;
    }
    return text;
}

std::optional<LyricsRepository::CacheEntry> LyricsRepository::entry(const LyricsOutcome& outcome, double storedAt)
{
    CacheEntry entry;
    entry.storedAt = storedAt;
    if (const Lyrics* lyrics = outcome.lyrics()) {
        entry.instrumental = lyrics->isInstrumental;
        entry.plain = lyrics->plain;
        // The key is left unset when no timed line survives lrcText(), whereas plain is set for
        // every found outcome, even when empty.
        if (std::string synced = lrcText(lyrics->synced); !synced.empty()) entry.synced = std::move(synced);
        return entry;
    }
    if (outcome.isNotFound()) {
        entry.missing = true;
        return entry;
    }
    return std::nullopt;
}

std::optional<LyricsOutcome> LyricsRepository::outcome(const CacheEntry& entry, double now)
{
    if (entry.missing) {
        // The lifetime of 604800 s is seven days, and an answer exactly that old has expired.
        // Found lyrics have no such limit.
        if (now - entry.storedAt < negativeCacheLifetime) return LyricsOutcome::notFound();
        return std::nullopt;
    }
    if (entry.instrumental) {
        Lyrics lyrics;
        lyrics.isInstrumental = true;
        return LyricsOutcome::found(std::move(lyrics));
    }
    // Stored timed text goes through the same parser as the service's, and the plain lines of the
    // entry are then not used.
    if (entry.synced && !entry.synced->empty()) return LyricsOutcome::found(LRCParser::parse(*entry.synced));
    if (entry.plain && !entry.plain->empty()) {
        Lyrics lyrics;
        lyrics.plain = *entry.plain;
        return LyricsOutcome::found(std::move(lyrics));
    }
    // Giving nothing makes readCache() report a miss, so the track is looked up again.
    return std::nullopt;
}

std::string LyricsRepository::encodeEntry(const CacheEntry& entry)
{
    Json json = Json::object();
    // JSON has no form for infinity or NaN; the library would write null, which decodeEntry()
    // rejects because it requires a number.
    json["storedAt"] = std::isfinite(entry.storedAt) ? entry.storedAt : 0.0;
    if (entry.synced) json["synced"] = *entry.synced;
    if (entry.plain) json["plain"] = *entry.plain;
    json["instrumental"] = entry.instrumental;
    json["missing"] = entry.missing;
    // The default handler throws on invalid UTF-8; this one writes a replacement character
    // instead.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<LyricsRepository::CacheEntry> LyricsRepository::decodeEntry(const std::string& text)
{
    const Json json = corvalune::json::parse(text).value_or(Json::value_t::discarded);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto storedAt = json.find("storedAt");
    const auto instrumental = json.find("instrumental");
    const auto missing = json.find("missing");
    // encodeEntry() writes these three keys every time, so a file lacking one, or holding another
    // type, is treated as unreadable.
    if (storedAt == json.end() || !storedAt->is_number() || instrumental == json.end() || !instrumental->is_boolean() ||
        missing == json.end() || !missing->is_boolean()) {
        return std::nullopt;
    }
    CacheEntry entry;
    entry.storedAt = storedAt->get<double>();
    entry.instrumental = instrumental->get<bool>();
    entry.missing = missing->get<bool>();
    if (!readOptional(json, "synced", isString, entry.synced)) return std::nullopt;
    if (const auto plain = json.find("plain"); plain != json.end() && !plain->is_null()) {
        entry.plain = stringArray(*plain);
        // An absent or null list is accepted, but a malformed one rejects the whole file.
        if (!entry.plain) return std::nullopt;
    }
    return entry;
}

double LyricsRepository::referenceNow()
{
    constexpr double referenceDate = 978307200; // 2001-01-01 00:00 UTC in Unix time
    // Wall-clock time is needed because storedAt is compared across runs of the app, where a
    // steady clock's origin would not carry over.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - referenceDate;
}

} // namespace corvalune::app
