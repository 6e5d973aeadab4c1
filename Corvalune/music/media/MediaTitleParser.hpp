#pragma once
// Turns a player's window or tab title into a track title and artist, and a track title into the plain
// form used to look lyrics up.

#include <array>
#include <string>
#include <string_view>

namespace corvalune::app {

class MediaTitleParser {
public:
    struct Parts {
        std::string title;
        std::string artist;
        bool operator==(const Parts&) const = default;
    };

    // Order matters: the first match wins.
    static constexpr std::array<std::string_view, 6> separators = {" - ",      " \u2013 ", " \u2014 ",
                                                                   " \u2022 ", " \u00B7 ", " | "};
    static constexpr std::array<std::string_view, 17> suffixes = {
        "YouTube Music", "Apple Music",    "Amazon Music", "YouTube",  "Spotify",   "SoundCloud",
        "Bandcamp",      "Deezer",         "TIDAL",        "Mixcloud", "Audiomack", "Google Chrome",
        "Brave",         "Microsoft Edge", "Safari",       "Vivaldi",  "Arc"};
    static constexpr std::array<std::string_view, 23> noiseVocabulary = {
        "official", "video",   "audio",   "lyric",    "lyrics",   "music",      "hd",         "hq",
        "4k",       "8k",      "full",    "song",     "remaster", "remastered", "visualizer", "mv",
        "live",     "version", "quality", "original", "new",      "the",        "with"};

    static Parts split(const std::string& raw);
    static std::string searchableTitle(const std::string& title);
    // At least one word, and every word packaging rather than name.
    static bool isAllNoise(const std::string& text);
};

} // namespace corvalune::app
