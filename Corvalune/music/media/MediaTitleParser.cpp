/*
 * Cleans titles as UTF-32 code points, so that indexes and lengths count characters rather than
 * bytes, and encodes to UTF-8 on the way out. split() peels a title from the outside in (unread
 * count, glyphs, player name) before it looks for a separator between title and artist.
 * searchableTitle() works on a track title alone and asks isAllNoise() which bracketed groups to
 * drop. When cleaning leaves nothing, both fall back to their input instead of an empty title.
 */
#include "Corvalune/music/media/MediaTitleParser.hpp"

#include <glib.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace corvalune::app {

namespace {

using CharTest = std::function<bool(gunichar)>;

// Code points of the text; a byte sequence that is not UTF-8 reads as U+FFFD, as the title's own decoder
// would show it, rather than as some other encoding's letters.
std::u32string decode(const std::string& text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::u32string out;
    const char* end = valid + std::char_traits<char>::length(valid);
    for (const char* p = valid; p < end; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
    g_free(valid);
    return out;
}

std::string encode(const std::u32string& text)
{
    std::string out;
    char buffer[8];
    for (char32_t c : text) out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
    return out;
}

std::u32string trim(std::u32string text, const CharTest& test)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && test(text[begin])) ++begin;
    while (end > begin && test(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// GLib counts U+0085 (next line) as a control character, not as space, so it is named here.
bool isWhitespaceOrNewline(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

// Tab is a control character in Unicode, hence the extra test. Line breaks do not count here.
bool isHorizontalWhitespace(gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; }

bool isNumeric(gunichar c)
{
    auto type = g_unichar_type(c);
    return type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_LETTER_NUMBER || type == G_UNICODE_OTHER_NUMBER;
}

// Play glyphs and notes; a variation selector belongs to the glyph before it.
bool isDecoration(gunichar c)
{
    return c == 0x25B6 || c == 0x25BA || c == 0x266A || c == 0x266B || c == 0xFE0F || c == ' ' || c == '\t';
}

bool endsWith(const std::u32string& text, const std::u32string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

} // namespace

MediaTitleParser::Parts MediaTitleParser::split(const std::string& raw)
{
    auto text = trim(decode(raw), isWhitespaceOrNewline);

    // Browsers put an unread count in parentheses in front of tab titles.
    if (!text.empty() && text[0] == U'(') {
        // "(3) Song" loses "(3)", while "(3a) Song" keeps its bracket because of the letter. Empty
        // brackets pass the test too, as all_of is true for an empty range.
        auto close = text.find(U')');
        if (close != std::u32string::npos && std::all_of(text.begin() + 1, text.begin() + static_cast<long>(close),
                                                         [](char32_t c) { return isNumeric(c); }))
            text = text.substr(close + 1);
    }
    text = trim(text, isDecoration);

    // Each player name is tried once, in table order, with each separator in front: "Blue - Ann |
    // Spotify" becomes "Blue - Ann". The separator is required, so a song whose name merely ends
    // in "Spotify" stays whole.
    for (auto suffix : suffixes) {
        const auto suffix32 = decode(std::string(suffix));
        for (auto separator : separators) {
            const auto ending = decode(std::string(separator)) + suffix32;
            if (endsWith(text, ending)) text.resize(text.size() - ending.size());
        }
        // A title that is just the player's name has no artist to look for.
        if (text == suffix32) return {encode(text), ""};
    }

    text = trim(text, isHorizontalWhitespace);
    // A title made of glyphs and blanks alone comes back exactly as it was given.
    if (text.empty()) return {raw, ""};

    // Table order decides, not position: "A | B - C" splits at " - " into "A | B" and "C". Within
    // one separator the leftmost occurrence is used.
    for (auto separator : separators) {
        const auto separator32 = decode(std::string(separator));
        auto at = text.find(separator32);
        if (at == std::u32string::npos) continue;
        auto before = trim(text.substr(0, at), isHorizontalWhitespace);
        auto after = trim(text.substr(at + separator32.size()), isHorizontalWhitespace);
        if (!before.empty() && !after.empty()) return {encode(before), encode(after)};
    }
    return {encode(text), ""};
}

std::string MediaTitleParser::searchableTitle(const std::string& title)
{
    const auto input = decode(title);
    // Text inside brackets collects in group until the outermost one closes, then is judged as a
    // whole: "Song (Official Video) [feat. Ann]" becomes "Song (feat. Ann)". Round and square
    // brackets count alike, and a kept outer pair is written as round.
    std::u32string output, group;
    int depth = 0;
    for (char32_t c : input) {
        if (c == U'(' || c == U'[') {
            if (depth == 0) {
                group.clear();
                depth = 1;
            } else {
                ++depth;
                group.push_back(c);
            }
        } else if ((c == U')' || c == U']') && depth >= 2) {
            // An inner bracket stays part of the group's text; just the outermost pair is judged.
            group.push_back(c);
            --depth;
        } else if (c == U')' || c == U']') {
            if (!isAllNoise(encode(group))) output += U"(" + group + U")";
            group.clear();
            depth = 0;
        } else if (depth >= 1) {
            group.push_back(c);
        } else {
            output.push_back(c);
        }
    }
    const std::u32string topic = U" - Topic";
    if (endsWith(output, topic)) output.resize(output.size() - topic.size());

    // Rebuilding from words closes the gaps that dropped groups leave, so "Song  (feat. Ann)" has
    // one space again.
    std::u32string joined, word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!joined.empty()) joined.push_back(U' ');
        joined += word;
        word.clear();
    };
    for (char32_t c : output) {
        if (isHorizontalWhitespace(c))
            flush();
        else
            word.push_back(c);
    }
    flush();
    // "(Official Video)" as a whole title would leave nothing, so the trimmed input is returned
    // instead.
    if (!trim(joined, isHorizontalWhitespace).empty()) return encode(joined);
    return encode(trim(input, isHorizontalWhitespace));
}

bool MediaTitleParser::isAllNoise(const std::string& text)
{
    // g_utf8_strdown() needs valid UTF-8. Text that is not valid counts as a name and is kept.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
    gchar* lowered = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
    const auto lower = decode(lowered);
    g_free(lowered);
    std::vector<std::string> words;
    std::u32string word;
    // Words are runs of letters and digits: "Official Music-Video" gives three vocabulary words
    // and is noise, "Live 2019" is not because of the year.
    for (char32_t c : lower) {
        if (g_unichar_isalnum(c)) {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(encode(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(encode(word));
    if (words.empty()) return false;
    return std::all_of(words.begin(), words.end(), [](const std::string& w) {
        return std::find(noiseVocabulary.begin(), noiseVocabulary.end(), w) != noiseVocabulary.end();
    });
}

} // namespace corvalune::app
