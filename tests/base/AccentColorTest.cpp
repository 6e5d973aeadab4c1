// The island's accent colours: the dominant colour of an image and the palette's order of choices.
#include "Corvalune/base/AccentPalette.hpp"
#include "Corvalune/base/AppAccentColor.hpp"

#include "support/GdkWrappers.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvalune::app {
namespace {

Glib::RefPtr<Gdk::Pixbuf> solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a)
{
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, width, height);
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
        EXPECT_GE(hsb.saturation, 0.55 - 1e-9);
        EXPECT_GE(hsb.brightness, 0.85 - 1e-9);
    }

    // A vivid colour keeps its hue and strength.
    auto green = AppAccentColor::dominant(solidImage(100, 60, 0x33, 0xDB, 0x66, 255));
    ASSERT_TRUE(green.has_value());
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
    EXPECT_EQ(hexString(AccentPalette::accent(art, preferences)), "#33DB66");
    // Cached per track: other artwork under the same identifier keeps the first colour.
    art.artwork = solidImage(30, 30, 255, 0, 0, 255);
    EXPECT_EQ(hexString(AccentPalette::accent(art, preferences)), "#33DB66");
    // Transparent artwork under a new identifier falls back.
    art.artwork = solidImage(30, 30, 255, 0, 0, 0);
    art.trackIdentifier = "track-2";
    EXPECT_EQ(AccentPalette::accent(art, preferences), AppAccentColor::fallback);

    preferences.accentMode = AccentMode::custom;
    EXPECT_EQ(hexString(AccentPalette::accent(spotify, preferences)), "#FF375F");
    preferences.customAccentHex = "zzz";
    EXPECT_EQ(AccentPalette::accent(spotify, preferences), AppAccentColor::fallback);
}

} // namespace
} // namespace corvalune::app
