// Colour texts are how colour settings are stored; a wrong reading silently changes the island's colours.
#include "Corvalune/drawing/Color.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvalune::app {
namespace {

// Checks the conversions from text to Rgb, from Rgb to text, and between Rgb and Hsb, with tables
// of samples. The text directions lean on each other: two colours of the formatting table come
// from the parser, and each formatted text is parsed again. The Hsb test converts there and back
// within a small tolerance.
struct HexRow {
    const char* text;
    bool valid;
    int red, green, blue;
};

TEST(Color, FromHexTable)
{
    // Spaces and tabs around the text are dropped but a newline is not, and one leading # is
    // optional. Six characters must remain, and a single plus may be the first: "+12345" reads as
    // 0x012345, so red is 0x01.
    const HexRow rows[] = {
        {"#33DB66", true, 0x33, 0xDB, 0x66},
        {"  #33db66\t", true, 0x33, 0xDB, 0x66},
        {"33DB66", true, 0x33, 0xDB, 0x66},
        {"\t33db66 ", true, 0x33, 0xDB, 0x66},
        {"+12345", true, 0x01, 0x23, 0x45},
        {"#+12345", true, 0x01, 0x23, 0x45},
        {"#000000", true, 0, 0, 0},
        {"#ffffff", true, 255, 255, 255},
        {"#33DB6", false, 0, 0, 0},
        {"##33DB66", false, 0, 0, 0},
        {"#33DB667", false, 0, 0, 0},
        {"#33DB66\n", false, 0, 0, 0},
        {"\n#33DB66", false, 0, 0, 0},
        {"#33 B66", false, 0, 0, 0},
        {"-12345", false, 0, 0, 0},
        {"0x1234", false, 0, 0, 0},
        {"++1234", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"#", false, 0, 0, 0},
        {"#33DB6\xC3\x84", false, 0, 0, 0},
        {"#GG0000", false, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto color = colorFromHex(row.text);
        // Stops the test on a mismatch, so an empty result is never dereferenced below.
        ASSERT_EQ(color.has_value(), row.valid);
        if (!row.valid) continue;
        EXPECT_DOUBLE_EQ(color->red, row.red / 255.0);
        EXPECT_DOUBLE_EQ(color->green, row.green / 255.0);
        EXPECT_DOUBLE_EQ(color->blue, row.blue / 255.0);
        EXPECT_DOUBLE_EQ(color->alpha, 1.0);
    }
}

TEST(Color, HexStringTable)
{
    struct Row {
        Rgb color;
        const char* text;
    };
    // 0.45, 0.55 and 0.95 times 255 give 114.75, 140.25 and 242.25, rounded to 73, 8C and F2 in
    // hex. One NaN component replaces the whole colour with that same text.
    const Row rows[] = {
        {*colorFromHex("#33DB66"), "#33DB66"},
        {*colorFromHex("  #ff375f "), "#FF375F"},
        {{0.45, 0.55, 0.95, 1}, "#738CF2"},
        {{0, 0, 0, 1}, "#000000"},
        {{1, 1, 1, 1}, "#FFFFFF"},
        // 0.5 × 255 = 127.5 rounds half away from zero.
        {{0.5, 0.5, 0.5, 1}, "#808080"},
        // Components outside 0…1 are clamped, so the text reads back as a colour.
        {{1.2, -0.1, 0.5, 1}, "#FF0080"},
        {{std::nan(""), 0, 0, 1}, "#738CF2"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hexString(row.color), row.text);
        EXPECT_TRUE(colorFromHex(hexString(row.color)).has_value());
    }
}

TEST(Color, HsbRoundTrip)
{
    // The grey sample has no hue of its own and must still come back as the same grey.
    const Rgb samples[] = {
        {0.2, 0.86, 0.4, 1}, {1, 0, 0, 1}, {0.1, 0.2, 0.9, 1}, {0.5, 0.5, 0.5, 1}, {0.9, 0.1, 0.6, 1}};
    for (const auto& color : samples) {
        Rgb back = fromHsb(toHsb(color));
        EXPECT_NEAR(back.red, color.red, 1e-9);
        EXPECT_NEAR(back.green, color.green, 1e-9);
        EXPECT_NEAR(back.blue, color.blue, 1e-9);
    }
    Hsb red = toHsb({1, 0, 0, 1});
    EXPECT_DOUBLE_EQ(red.hue, 0);
    EXPECT_DOUBLE_EQ(red.saturation, 1);
    EXPECT_DOUBLE_EQ(red.brightness, 1);
}

} // namespace
} // namespace corvalune::app
