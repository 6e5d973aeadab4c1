/*
 * Gives views of stored lyrics: their texts, a description of the match, and the line for a given
 * time.
 */
#include "Corvalune/music/lyrics/Lyrics.hpp"

#include <cmath>

namespace corvalune::app {

std::vector<std::string> Lyrics::lines() const
{
    if (synced.empty()) return plain;
    std::vector<std::string> texts;
    texts.reserve(synced.size());
    for (const auto& line : synced) texts.push_back(line.text);
    return texts;
}

std::string Lyrics::matchDescription() const
{
    if (matchedTrack.empty()) return matchedArtist;
    if (matchedArtist.empty()) return matchedTrack;
    return matchedTrack + " \u2014 " + matchedArtist;
}

std::optional<std::size_t> Lyrics::index(double time) const
{
    // Once this check passes, the first line qualifies, so `low` ends at 1 or more.
    if (synced.empty() || std::isnan(time) || time < synced.front().time) return std::nullopt;
    std::size_t low = 0;
    std::size_t high = synced.size(); // one past the candidates
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (time >= synced[middle].time) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // With lines at 5, 10 and 15 and a time of 12, `low` ends at 2, giving index 1. Among equal
    // times the last wins.
    return low - 1;
}

} // namespace corvalune::app
