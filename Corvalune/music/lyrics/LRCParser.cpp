/*
 * Turns LRC text into timed and untimed lyric lines. parse strips the bracketed tags at the start
 * of each line, with timeTag deciding which are times, and collects the remaining text. The offset
 * is applied and the lines are sorted only after the whole text has been read, so header tags may
 * stand anywhere. Numbers go through readCNumber, which does not depend on the user's locale.
 */
#include "Corvalune/music/lyrics/LRCParser.hpp"

#include "Corvalune/music/lyrics/UnicodeText.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <vector>

namespace corvalune::app {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Made once and kept for the life of the process. Under some user locales, plain strtod would
// expect a comma as the decimal mark.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

struct Header {
    std::string key;
    std::string value;
};

} // namespace

std::optional<double> readCNumber(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    // strtod would skip leading white space; the whole text must be the number.
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    // Anything left over makes the text invalid: "1.2.3" stops after "1.2" and gives none.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<double> LRCParser::timeTag(std::string_view tag)
{
    const auto colon = tag.find(':');
    // Exactly one colon is required, so "1:02:03" is not a time.
    if (colon == std::string_view::npos || tag.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view minutesText = tag.substr(0, colon);
    std::string secondsText(tag.substr(colon + 1));
    if (minutesText.empty() || !std::all_of(minutesText.begin(), minutesText.end(), isDigit)) return std::nullopt;
    std::replace(secondsText.begin(), secondsText.end(), ',', '.');
    // Keeps out signs, exponents and words such as "inf", which strtod would accept.
    if (!std::all_of(secondsText.begin(), secondsText.end(), [](char c) { return isDigit(c) || c == '.'; })) {
        return std::nullopt;
    }
    const auto minutes = readCNumber(minutesText);
    const auto seconds = readCNumber(secondsText);
    if (!minutes || !seconds) return std::nullopt;
    // "1:02,5" gives 1 × 60 + 2.5 = 62.5. Seconds are not held below 60, so "0:75" gives 75.
    const double time = *minutes * 60 + *seconds;
    // A run of digits can exceed any sensible (or representable) time; such a tag is not a time.
    if (!std::isfinite(time) || time > maximumTime) return std::nullopt;
    return time;
}

double LRCParser::offsetSeconds(std::string_view value)
{
    std::string text(value);
    std::erase(text, '+');
    const auto milliseconds = readCNumber(text);
    // The finite check is needed because strtod also reads "inf" and "nan", and NaN would pass the
    // size comparison.
    if (!milliseconds || !std::isfinite(*milliseconds) || std::abs(*milliseconds) > maximumOffsetMilliseconds) {
        return 0;
    }
    return *milliseconds / 1000;
}

Lyrics LRCParser::parse(std::string_view text)
{
    double offset = 0;
    std::vector<LyricLine> synced;
    std::vector<std::string> plain;

    for (const std::string& raw : unicode::splitLines(text)) {
        const std::string line = unicode::trimHorizontal(raw);
        if (line.empty()) continue;

        std::string_view rest = line;
        std::vector<double> times;
        std::optional<Header> header;
        while (!rest.empty() && rest.front() == '[') {
            const auto close = rest.find(']');
            // A bracket that is never closed stays in the line as ordinary text.
            if (close == std::string_view::npos) break;
            const std::string_view tag = rest.substr(1, close - 1);
            // Removed before the tag is examined, so the loop moves forward and unknown tags
            // vanish from the text.
            rest.remove_prefix(close + 1);
            if (const auto time = timeTag(tag)) {
                times.push_back(*time);
                continue;
            }
            const auto colon = tag.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string key = asciiLowercased(tag.substr(0, colon));
            if (std::find(metadataKeys.begin(), metadataKeys.end(), key) != metadataKeys.end()) {
                header = Header{key, std::string(tag.substr(colon + 1))};
            }
        }
        const std::string lineText = unicode::trimHorizontal(rest);

        if (header && header->key == "offset") {
            // One offset serves the whole text; if there are several, the last one counts. Other
            // text and times on this line are dropped.
            offset = offsetSeconds(header->value);
            continue;
        }
        if (times.empty()) {
            // Untimed text is kept as plain, but a line with a known header is metadata and not
            // lyrics.
            if (!header) plain.push_back(lineText);
            continue;
        }
        if (lineText.empty()) continue;
        // A repeated line may carry several times: "[00:10][00:40]La" becomes two entries with the
        // same text.
        for (double time : times) synced.push_back({time, lineText});
    }

    if (offset != 0) {
        // A positive offset makes lines earlier: 500 ms moves a line from 10 s to 9.5 s. Lines
        // that would fall before the start are held at 0.
        for (auto& line : synced) line.time = std::max(0.0, line.time - offset);
    }
    // Lyrics::index relies on ascending times. The stable sort keeps lines with equal times in the
    // order they were read.
    std::stable_sort(synced.begin(), synced.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.time < b.time; });
    // Text with only timed lines still gets plain lines, copied after sorting so they follow the
    // song.
    if (plain.empty()) {
        for (const auto& line : synced) plain.push_back(line.text);
    }
    return Lyrics{std::move(synced), std::move(plain), false, "", ""};
}

} // namespace corvalune::app
