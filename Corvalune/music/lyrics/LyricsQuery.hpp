#pragma once
// What the lyrics repository is asked (a track) and what it answers.

#include "Corvalune/music/lyrics/Lyrics.hpp"

#include <string>
#include <variant>

namespace corvalune::app {

struct LyricsQuery {
    std::string title; // in search form
    std::string artist;
    std::string album;
    double duration = 0; // seconds; 0 or less when the player gave none
    std::string sourceName; // the player's display name

    // Durations beyond a day, and non-finite ones, count as none: they cannot name a song's length.
    static constexpr double maximumDuration = 86400;

    bool operator==(const LyricsQuery&) const = default;

    // The trimmed title has at least two characters and is not the player's own name (in any case).
    bool isUsable() const;
    // "title|artist|half-duration" lower-cased, every scalar that is not a letter, mark or number as "-".
    std::string cacheKey() const;
    // The duration when it is a usable length (above 0, finite, at most a day), otherwise 0.
    double usableDuration() const;
    // The usable duration rounded half away from zero.
    long long roundedDuration() const;
};

struct LyricsOutcome {
    struct Found {
        Lyrics lyrics;
        bool operator==(const Found&) const = default;
    };
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };

    std::variant<Found, Failed, NotFound> value;

    static LyricsOutcome found(Lyrics lyrics) { return {Found{std::move(lyrics)}}; }
    static LyricsOutcome failed(std::string reason) { return {Failed{std::move(reason)}}; }
    static LyricsOutcome notFound() { return {NotFound{}}; }

    bool isFound() const { return std::holds_alternative<Found>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    bool isNotFound() const { return std::holds_alternative<NotFound>(value); }
    const Lyrics* lyrics() const { return isFound() ? &std::get<Found>(value).lyrics : nullptr; }
    const std::string* reason() const { return isFailed() ? &std::get<Failed>(value).reason : nullptr; }

    bool operator==(const LyricsOutcome&) const = default;
};

} // namespace corvalune::app
