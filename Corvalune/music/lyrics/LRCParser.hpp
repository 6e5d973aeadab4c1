#pragma once
// Reads LRC text (lines led by "[mm:ss.xx]" time tags, with optional header tags) into Lyrics.

#include "Corvalune/music/lyrics/Lyrics.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace corvalune::app {

class LRCParser {
public:
    // The header tag names; any other tag that is not a time is dropped.
    static constexpr std::array<std::string_view, 9> metadataKeys = {"ar",     "ti", "al", "by",    "au",
                                                                     "length", "re", "ve", "offset"};
    // Times beyond this many seconds (100 hours) are not time tags.
    static constexpr double maximumTime = 360000;
    // Offsets beyond this many milliseconds (a day) are ignored.
    static constexpr double maximumOffsetMilliseconds = 86400000;

    // Never fails: text with nothing usable gives lyrics with no lines.
    static Lyrics parse(std::string_view text);

    // The seconds of a time tag's inside ("1:02.5", "01:02,5"), none when it is not one.
    static std::optional<double> timeTag(std::string_view tag);
    // The offset in seconds of an "offset" header value, 0 when it does not read.
    static double offsetSeconds(std::string_view value);
};

// Reads a whole decimal number in the C locale ("12", "12.", ".5", "1e3"); none for anything else,
// including surrounding spaces. Infinities and NaN read as such; callers bound them.
std::optional<double> readCNumber(std::string_view text);

} // namespace corvalune::app
