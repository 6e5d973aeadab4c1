// Colour texts are how colour settings are stored; a wrong reading silently changes the island's colours.
#include "Corvalune/base/Color.hpp"
#include "Corvalune/base/AccentPalette.hpp"
#include "Corvalune/base/AppAccentColor.hpp"

#include "support/GdkWrappers.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace corvalune::app {
namespace {

// Checks the colour code from the bottom up: hex text to RGB and back, RGB to HSB and back, then
// the dominant colour of an image and the palette's choice, which rest on those conversions. The
// conversion tests walk tables of inputs, while the image tests build their pixels in memory with
// solidImage and so need no picture files. The palette test reuses one settings store and runs as
// a sequence, because its later steps depend on a colour cached and a mode set by earlier ones.
struct HexRow {
    const char* text;
    bool valid;
    int red, green, blue;
};

TEST(Color, FromHexTable)
{
    // Spaces and tabs around the text are dropped, but a newline makes it invalid. One leading
    // plus counts among the six characters without adding a digit, so "+12345" reads as 0x012345.
    // The row ending in \xC3\x84 has six characters after the # but seven bytes, and the last
    // character is no hex digit.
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
        // A mismatch ends the test here, so the reads through color below never touch an empty
        // optional.
        ASSERT_EQ(color.has_value(), row.valid);
        if (!row.valid) continue;
        // Components are byte / 255: 0x33 is 51, which gives 0.2.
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
    // The first two rows dereference the parsed colour without a check, so their texts must stay
    // valid. In the clamped row 1.2 becomes FF and -0.1 becomes 00. One NaN component turns the
    // whole colour into the fallback's text, not just its own two digits.
    const Row rows[] = {
        {*colorFromHex("#33DB66"), "#33DB66"},
        {*colorFromHex("  #ff375f "), "#FF375F"},
        {AppAccentColor::fallback, "#738CF2"},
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
    // The samples put the largest component in green, red and blue in turn, and grey has no hue at
    // all. The last one has red largest with blue above green, where the usual formula gives a
    // negative hue, -0.625 / 6, that has to wrap round to about 0.896.
    const Rgb samples[] = {
        {0.2, 0.86, 0.4, 1}, {1, 0, 0, 1}, {0.1, 0.2, 0.9, 1}, {0.5, 0.5, 0.5, 1}, {0.9, 0.1, 0.6, 1}};
    for (const auto& color : samples) {
        Rgb back = fromHsb(toHsb(color));
        EXPECT_NEAR(back.red, color.red, 1e-9);
        EXPECT_NEAR(back.green, color.green, 1e-9);
        EXPECT_NEAR(back.blue, color.blue, 1e-9);
    }
    // The round trip would also pass if both directions shared a wrong scale, so pure red pins the
    // actual values.
    Hsb red = toHsb({1, 0, 0, 1});
    EXPECT_DOUBLE_EQ(red.hue, 0);
    EXPECT_DOUBLE_EQ(red.saturation, 1);
    EXPECT_DOUBLE_EQ(red.brightness, 1);
}

Glib::RefPtr<Gdk::Pixbuf> solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a)
{
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, width, height);
    // fill takes 0xRRGGBBAA, so 33 DB 66 with alpha 255 becomes 0x33DB66FF. The bytes are widened
    // first because 255 << 24 does not fit a signed int.
    image->fill((std::uint32_t(r) << 24) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 8) | a);
    return image;
}

TEST(AppAccentColor, DominantSkipsFaintPixelsAndBrightensResult)
{
    // alpha 89/255 ≈ 0.349 is not above 0.35: nothing counts.
    EXPECT_FALSE(AppAccentColor::dominant(solidImage(30, 30, 255, 0, 0, 89)).has_value());
    EXPECT_FALSE(AppAccentColor::dominant(solidImage(30, 30, 255, 0, 0, 0)).has_value());
    EXPECT_FALSE(AppAccentColor::dominant({}).has_value());

    // A black-and-white image still gives a bright, saturated accent.
    for (std::uint8_t grey : {0, 128, 255}) {
        auto accent = AppAccentColor::dominant(solidImage(40, 40, grey, grey, grey, 255));
        ASSERT_TRUE(accent.has_value());
        Hsb hsb = toHsb(*accent);
        // Grey has saturation 0 and black has brightness 0 too, so these minimums can only come
        // from raising the result. The 1e-9 allows for rounding in the conversion.
        EXPECT_GE(hsb.saturation, 0.55 - 1e-9);
        EXPECT_GE(hsb.brightness, 0.85 - 1e-9);
    }

    // A vivid colour keeps its hue and strength.
    auto green = AppAccentColor::dominant(solidImage(100, 60, 0x33, 0xDB, 0x66, 255));
    ASSERT_TRUE(green.has_value());
    // Its saturation, 168 / 219 ≈ 0.77, and brightness, 219 / 255 ≈ 0.86, already exceed both
    // minimums, so nothing is raised.
    EXPECT_EQ(hexString(*green), "#33DB66");
}

TEST(AppAccentColor, DominantWeighsSaturatedPixelsMore)
{
    // Left half white, right half pure blue: blue's weight (1) beats white's (0.05).
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 48, 48);
    image->fill(0xFFFFFFFF);
    solidImage(24, 48, 0, 0, 255, 255)->copy_area(0, 0, 24, 48, image, 24, 0);
    auto accent = AppAccentColor::dominant(image);
    ASSERT_TRUE(accent.has_value());
    Hsb hsb = toHsb(*accent);
    // Hue is a fraction of the full circle: blue at 240 of 360 degrees is 2/3.
    EXPECT_NEAR(hsb.hue, 2.0 / 3.0, 0.01);
}

TEST(AccentPalette, ChoosesCustomThenArtworkThenSource)
{
    corvalune::test::TempFolder folder;
    UserDefaults store(folder / "accent.json");
    NotificationCenter center;
    Preferences preferences(store, center);

    AccentSubject nothing;
    EXPECT_EQ(AccentPalette::accent(nothing, preferences), AppAccentColor::fallback);
    AccentSubject spotify;
    spotify.source = AccentSubject::Source::spotify;
    EXPECT_EQ(AccentPalette::accent(spotify, preferences), AccentPalette::spotifyColor);
    AccentSubject music;
    music.source = AccentSubject::Source::appleMusic;
    EXPECT_EQ(AccentPalette::accent(music, preferences), AccentPalette::appleMusicColor);

    AccentSubject art;
    art.source = AccentSubject::Source::spotify;
    art.artwork = solidImage(30, 30, 0x33, 0xDB, 0x66, 255);
    art.trackIdentifier = "track-1";
    // The source is set as well, so this shows artwork winning over the source's own colour.
    EXPECT_EQ(hexString(AccentPalette::accent(art, preferences)), "#33DB66");
    // Cached per track: other artwork under the same identifier keeps the first colour.
    art.artwork = solidImage(30, 30, 255, 0, 0, 255);
    EXPECT_EQ(hexString(AccentPalette::accent(art, preferences)), "#33DB66");
    // Transparent artwork under a new identifier falls back.
    art.artwork = solidImage(30, 30, 255, 0, 0, 0);
    // Without a new identifier the cached green would answer and the transparent image would never
    // be examined.
    art.trackIdentifier = "track-2";
    // Artwork without a usable colour leads to the general fallback, not to the colour of the
    // source.
    EXPECT_EQ(AccentPalette::accent(art, preferences), AppAccentColor::fallback);

    preferences.accentMode = AccentMode::custom;
    EXPECT_EQ(hexString(AccentPalette::accent(spotify, preferences)), "#FF375F");
    // The setting accepts any text; it is the palette that finds it unreadable and uses the
    // fallback instead of the source's colour.
    preferences.customAccentHex = "zzz";
    EXPECT_EQ(AccentPalette::accent(spotify, preferences), AppAccentColor::fallback);
}

} // namespace
} // namespace corvalune::app
