#pragma once
// One song's lyrics: timed lines in ascending time, untimed lines, and what the lyrics service matched.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

struct LyricLine {
    double time = 0; // seconds from the start of the track
    std::string text;

    bool operator==(const LyricLine&) const = default;
};

struct Lyrics {
    std::vector<LyricLine> synced;
    std::vector<std::string> plain;
    bool isInstrumental = false;
    std::string matchedTrack;
    std::string matchedArtist;

    bool operator==(const Lyrics&) const = default;

    // The texts of the timed lines when there are any, otherwise the untimed lines.
    std::vector<std::string> lines() const;
    // The matched track and artist joined by " — ", an empty one left out.
    std::string matchDescription() const;
    // The timed line being sung at `time`: the last one at or before it. None before the first line, with
    // no timed lines, or for a time that is not a number.
    std::optional<std::size_t> index(double time) const;
};

} // namespace corvalune::app
