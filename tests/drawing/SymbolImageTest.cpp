// Which drawing a name gets in each set: the window's own drawings first, the island's for the rest, and the
// generic code symbol for a name neither knows. Compared as pixels on image surfaces.
#include "Corvalune/drawing/SymbolImage.hpp"

#include "SurfacePixels.hpp"

#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

namespace corvalune::app {
namespace {

std::vector<unsigned char> pixels(const std::string& name, SymbolSet set)
{
    constexpr int side = 40;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    SymbolImage::draw(cr, name, side / 2.0, side / 2.0, 32, Rgb{1, 1, 1, 1}, 1.3, set);
    cairo_destroy(cr);
    return test::takePixels(surface);
}

bool blank(const std::vector<unsigned char>& image)
{
    for (unsigned char byte : image)
        if (byte != 0) return false;
    return true;
}

struct SetRow {
    std::string name;
    SymbolSet set;
    std::string sameAs; // drawn like this name in the island's set
};

TEST(SymbolImage, EachSetPicksItsDrawing)
{
    const SetRow rows[] = {
        {"play.fill", SymbolSet::window, "play.fill"}, // the window has none of its own
        {"moon.zzz", SymbolSet::window, "moon.zzz.fill"},
        {"house", SymbolSet::island, "no.such.symbol"}, // the island does not draw the window's pages
        {"chevron.left.forwardslash.chevron.right", SymbolSet::island, "no.such.symbol"},
    };
    for (const auto& row : rows) {
        auto image = pixels(row.name, row.set);
        EXPECT_FALSE(blank(image)) << row.name;
        EXPECT_EQ(image, pixels(row.sameAs, SymbolSet::island)) << row.name;
    }
    // The window's own drawings, one shared with the island under the same name.
    for (const std::string name : {"house", "pause.fill", "keyboard"})
        EXPECT_NE(pixels(name, SymbolSet::window), pixels(name, SymbolSet::island)) << name;
}

TEST(SymbolImage, KnowsPerSet)
{
    EXPECT_TRUE(SymbolImage::knows("house", SymbolSet::window));
    EXPECT_FALSE(SymbolImage::knows("house"));
    EXPECT_TRUE(SymbolImage::knows("play.fill", SymbolSet::window));
    EXPECT_TRUE(SymbolImage::knows("moon.zzz", SymbolSet::window));
    EXPECT_FALSE(SymbolImage::knows("moon.zzz"));
    EXPECT_FALSE(SymbolImage::knows("no.such.symbol", SymbolSet::window));
}

} // namespace
} // namespace corvalune::app
