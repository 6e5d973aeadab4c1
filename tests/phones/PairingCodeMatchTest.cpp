// The code check that decides a pairing: only the ASCII digits of what the owner typed count.
// Guards against: separators breaking a right code, digits of other scripts or a short code passing,
// and an empty expected code matching an empty entry.

#include "protocol/TermProtocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvalune {
namespace {

struct Case {
    const char* typed;
    const char* expected;
    bool matches;
};

TEST(PairingCodeMatch, KeepsOnlyAsciiDigitsOfTheTypedText)
{
    const Case cases[] = {
        {"123456", "123456", true},
        {"123 456", "123456", true},
        {"12-34-56", "123456", true},
        {" 123456\n", "123456", true},
        {"a1b2c3d4e5f6", "123456", true},
        {"1\u0301 23456", "123456", true}, // a combining mark keeps its digit
        {"12345", "123456", false},
        {"1234567", "123456", false},
        {"654321", "123456", false},
        {"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", "123456", false}, // fullwidth digits
        {"\u0661\u0662\u0663\u0664\u0665\u0666", "123456", false}, // Arabic-Indic digits
        {"\u00B9\u00B2\u00B3456", "123456", false}, // superscripts are numbers, not ASCII digits
        {"123456", "", false},
        {"", "", false},
        {"", "123456", false},
        {"000 000", "000000", true},
        {"12345\xff"
         "6",
         "123456", true}, // a stray invalid byte is just dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(TermProtocol::pairingCodeMatches(c.typed, c.expected), c.matches)
            << "typed \"" << c.typed << "\" expected \"" << c.expected << "\"";
}

TEST(PairingCodeMatch, ExpectedCodeIsNotFiltered)
{
    EXPECT_FALSE(TermProtocol::pairingCodeMatches("123456", "123 456"));
    EXPECT_FALSE(TermProtocol::pairingCodeMatches("123 456", "123 456"));
}

} // namespace
} // namespace corvalune
