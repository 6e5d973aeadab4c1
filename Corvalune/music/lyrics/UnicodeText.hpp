#pragma once
// Text rules stated in Unicode terms (user-perceived characters, general categories, canonical equality,
// the line-break set), applied to UTF-8 strings through ICU rather than to their bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::app::unicode {

// Splits at every line-break character (U+000A…U+000D, U+0085, U+2028, U+2029), keeping empty pieces:
// "a\n\nb" gives "a", "", "b".
std::vector<std::string> splitLines(std::string_view text);

// Splits like splitLines, except that a CR LF pair is one break.
std::vector<std::string> splitLinesJoiningCRLF(std::string_view text);

// Removes tabs and space separators (category Zs) from both ends.
std::string trimHorizontal(std::string_view text);

// The number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

// Full lower-case mapping in the root locale.
std::string lowercased(std::string_view text);

// Whether two texts are canonically equivalent (equal once both are in NFC).
bool canonicallyEqual(std::string_view a, std::string_view b);

// Every scalar outside the letter, mark and number categories replaced by `replacement`.
std::string replacingNonAlphanumerics(std::string_view text, char replacement);

} // namespace corvalune::app::unicode
