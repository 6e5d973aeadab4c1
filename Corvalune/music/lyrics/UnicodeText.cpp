/*
 * Splits, trims, counts, lower-cases, compares and filters UTF-8 text through ICU. Splitting and
 * trimming walk the bytes with ICU's UTF-8 macros and copy slices of the original, so ill-formed
 * bytes inside a kept slice pass through unchanged. Counting, lower-casing and comparing different
 * texts convert to UTF-16 first, where ill-formed bytes become U+FFFD. Byte offsets are int32_t,
 * as ICU takes them, so a text has to stay below 2 GiB.
 */
#include "Corvalune/music/lyrics/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace corvalune::app::unicode {
namespace {

bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isHorizontalSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Decodes one scalar at `i` (advancing it); an ill-formed byte reads as U+FFFD.
UChar32 next(std::string_view text, int32_t& i)
{
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    // U8_NEXT reports an ill-formed sequence as a negative value but still advances i, so the
    // callers' loops end. U+FFFD is no line break, space, letter, mark or number.
    return c < 0 ? 0xFFFD : c;
}

std::vector<std::string> split(std::string_view text, bool joinCRLF)
{
    std::vector<std::string> lines;
    int32_t start = 0;
    int32_t i = 0;
    const auto size = static_cast<int32_t>(text.size());
    while (i < size) {
        const int32_t at = i;
        const UChar32 c = next(text, i);
        if (!isLineBreak(c)) continue;
        lines.emplace_back(text.substr(start, at - start));
        // With joinCRLF "a\r\nb" gives "a", "b"; without it the LF is a second break and gives
        // "a", "", "b".
        if (joinCRLF && c == '\r' && i < size && text[i] == '\n') ++i;
        start = i;
    }
    // The rest is added even when empty, so an empty text gives one empty piece and a closing
    // break gives an empty last piece.
    lines.emplace_back(text.substr(start));
    return lines;
}

} // namespace

std::vector<std::string> splitLines(std::string_view text) { return split(text, false); }

std::vector<std::string> splitLinesJoiningCRLF(std::string_view text) { return split(text, true); }

std::string trimHorizontal(std::string_view text)
{
    const auto size = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < size) {
        int32_t i = begin;
        if (!isHorizontalSpace(next(text, i))) break;
        begin = i;
    }
    int32_t end = size;
    while (end > begin) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), begin, i, c);
        // Ill-formed bytes count as content and end the trimming. Passing begin as the lower bound
        // keeps U8_PREV out of the part already trimmed.
        if (c < 0 || !isHorizontalSpace(c)) break;
        end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::size_t characterCount(std::string_view text)
{
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString string =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Without a break iterator the count falls back to code points, so a letter with a combining
    // accent then counts as 2.
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(string.countChar32());
    it->setText(string);
    std::size_t count = 0;
    // The iterator starts at boundary 0, so each next() before DONE closes one cluster: "e"
    // followed by U+0301 counts as 1.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString string =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    string.toLower(icu::Locale::getRoot());
    std::string out;
    string.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString left = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size()))), status);
    const icu::UnicodeString right = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size()))), status);
    // A failed normalization reads as unequal.
    return U_SUCCESS(status) && left == right;
}

std::string replacingNonAlphanumerics(std::string_view text, char replacement)
{
    std::string out;
    out.reserve(text.size());
    const auto size = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < size) {
        const int32_t at = i;
        const UChar32 c = next(text, i);
        // One replacement stands for a whole scalar, not for each byte: an en dash, three bytes
        // long, becomes a single character.
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            out.append(text.substr(at, i - at));
        } else {
            out.push_back(replacement);
        }
    }
    return out;
}

} // namespace corvalune::app::unicode
