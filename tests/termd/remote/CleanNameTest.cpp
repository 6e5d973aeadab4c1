// Phone names as the owner reads them in the pairing prompt.

#include "termd/remote/Pairing.hpp"

#include <gtest/gtest.h>

namespace corvalune::termd {
namespace {

TEST(CleanName, Table)
{
    const std::string fifty(50, 'x');
    const std::string thumbs = "\U0001F44D\U0001F3FD"; // one user-perceived character, two scalars
    std::string manyThumbs;
    for (int i = 0; i < 45; ++i) manyThumbs += thumbs;
    std::string fortyThumbs;
    for (int i = 0; i < 40; ++i) fortyThumbs += thumbs;
    struct Row {
        std::string in;
        std::string out;
    };
    const std::vector<Row> rows = {
        {"Ann's phone", "Ann's phone"},
        {"  Ann\tPhone\n", "Ann Phone"},
        {"\t\n\r\x01\x7f", "A phone"},
        {"", "A phone"},
        {"   ", "A phone"},
        {"a   b", "a b"},
        {fifty, std::string(40, 'x')},
        {manyThumbs, fortyThumbs},
        // Invisible formatting: right-to-left override, zero-width space, word joiner, soft hyphen.
        {"evil\u202Eenohp", "evil enohp"},
        {"Ann\u200BPhone", "Ann Phone"},
        {"Ann\u2060\u00ADPhone", "Ann Phone"},
        // Line and paragraph separators and next line.
        {"a\u2028b\u2029c\u0085d", "a b c d"},
        // A no-break space is not a space to split at.
        {"a\u00A0b", "a\u00A0b"},
        {"B\u00FCro", "B\u00FCro"},
    };
    for (const auto& row : rows) EXPECT_EQ(Pairing::cleanName(row.in), row.out) << row.in;
}

TEST(CleanName, CutsAfterCollapsing)
{
    // Forty characters are counted after runs of spaces collapse; the cut may end on a space.
    std::string spaced;
    std::string expected;
    for (int i = 0; i < 30; ++i) spaced += "a  ";
    for (int i = 0; i < 20; ++i) expected += "a ";
    EXPECT_EQ(Pairing::cleanName(spaced), expected);
}

} // namespace
} // namespace corvalune::termd
