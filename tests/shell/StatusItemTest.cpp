// The tray icon's pixel rules and the menu's fixed titles: a wrong threshold blanks the icon, a wrong
// title or key breaks what users and the tests look for.
#include "Corvalune/shell/StatusItemController.hpp"
#include "Corvalune/shell/StatusItemIcon.hpp"

#include <cairomm/context.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvalune::app {
namespace {

using Image = StatusItemIcon::Image;

// Checks the tray icon's path from artwork to finished picture on small images drawn in memory,
// and the menu's tables beside it. Artwork is trimmed, scaled and reduced to a mark whose shape
// lives in its alpha, and that mark is then tinted for a panel or outlined as SVG. Where the
// artwork gives no usable mark, a built-in glyph takes its place. The pixel helpers flush cairo's
// drawing before memory is read and do no bounds checks, so tests must stay inside the image.
std::uint8_t alphaAt(const Image& image, int x, int y)
{
    image->flush();
    // The stride is in bytes, so it is added to the byte pointer before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<const std::uint32_t*>(image->get_data() + y * image->get_stride());
    // ARGB32 is a native 32-bit word with alpha in the top eight bits, so the shift works in
    // either byte order.
    return row[x] >> 24;
}

// Cairo clears a new image surface, so every pixel not drawn on is fully transparent.
Image canvas(int width, int height) { return Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height); }

// Whole-number coordinates cover whole pixels, which keeps antialiasing from adding part-covered
// edges.
void fillRect(const Image& image, double x, double y, double w, double h, double grey, double alpha = 1)
{
    auto cr = Cairo::Context::create(image);
    cr->set_source_rgba(grey, grey, grey, alpha);
    cr->rectangle(x, y, w, h);
    cr->fill();
    image->flush();
}

// Brightness and opacity both weigh in: grey 128 gives 234 when opaque but 82 at alpha 128. The
// alpha limits are tested closely, as 89/255 is about 0.349 and 192/255 about 0.753. Pure red
// counts fully although its channels average only 85, less than the grey 107 that gives 134, so
// brightness must not become a plain average.
TEST(StatusItemIcon, MarkAlphaTable)
{
    struct Row {
        std::uint8_t r, g, b, a, expected;
    };
    const Row rows[] = {
        {107, 107, 107, 255, 134}, {128, 128, 128, 255, 234}, {64, 64, 64, 255, 0},   {200, 200, 200, 255, 255},
        {128, 128, 128, 128, 82},  {0, 0, 0, 0, 0},           {255, 255, 255, 89, 0}, // alpha ≤ 0.35
        {255, 0, 0, 255, 255},     {255, 255, 255, 192, 255}, // a ≥ 0.75 counts fully
    };
    for (const auto& row : rows)
        EXPECT_EQ(StatusItemIcon::markAlpha(row.r, row.g, row.b, row.a), row.expected)
            << int(row.r) << "," << int(row.a);
}

TEST(StatusItemIcon, FallbackGlyphShape)
{
    auto glyph = StatusItemIcon::fallbackGlyph();
    // The size is asserted first because the pixel reads below rely on it.
    ASSERT_EQ(glyph->get_width(), 20);
    ASSERT_EQ(glyph->get_height(), 13);
    EXPECT_EQ(alphaAt(glyph, 3, 4), 255);
    EXPECT_EQ(alphaAt(glyph, 10, 10), 255);
    EXPECT_EQ(alphaAt(glyph, 0, 6), 0);
    EXPECT_EQ(alphaAt(glyph, 10, 12), 0);
    // Only below half, not zero, since the edge of the cut may leave some cover here.
    EXPECT_LT(alphaAt(glyph, 9, 5), 128); // over the middle bar, cut out
    EXPECT_EQ(alphaAt(glyph, 0, 0), 0); // left of the outline
}

TEST(StatusItemIcon, MakeFromArtworkWithMargin)
{
    // 1024 × 1024 with a 300 × 200 bright opaque block at (100, 300): sampling step 4.
    auto artwork = canvas(1024, 1024);
    // Covers x 100 to 399 and y 300 to 499, so the last samples that hit it are 396 and 496.
    fillRect(artwork, 100, 300, 300, 200, 1.0);
    auto trimmed = StatusItemIcon::trimmingTransparentEdges(artwork);
    ASSERT_TRUE(trimmed);
    // Samples at multiples of 4: x 100…396, y 300…496, grown by 4 → 96…400 and 296…500.
    EXPECT_EQ(trimmed->get_width(), 305);
    // Both end pixels belong to the box: 400 - 96 + 1 = 305 wide and 500 - 296 + 1 = 205 high.
    EXPECT_EQ(trimmed->get_height(), 205);
    auto icon = StatusItemIcon::make(artwork);
    EXPECT_EQ(icon->get_height(), 17);
    // The width follows the trimmed shape: 305 / 205 × 17 is about 25.3, so 25.
    EXPECT_EQ(icon->get_width(), static_cast<int>(std::round(305.0 / 205.0 * 17)));
    // The middle of the mark is solid.
    EXPECT_GT(alphaAt(icon, icon->get_width() / 2, 8), 200);
}

// A mark only one pixel wide or high is refused just like an empty picture, and make then falls
// back to the 20 × 13 glyph instead of failing.
TEST(StatusItemIcon, UnusableArtworkGivesTheGlyph)
{
    auto transparent = canvas(64, 64);
    auto oneColumn = canvas(64, 64);
    fillRect(oneColumn, 10, 5, 1, 40, 1.0);
    auto oneRow = canvas(64, 64);
    fillRect(oneRow, 5, 10, 40, 1, 1.0);
    for (const Image& artwork : {Image(), transparent, oneColumn, oneRow}) {
        // The null image goes only to make, which has to accept it because loadArtwork returns one
        // for a file it can't read.
        if (artwork) {
            EXPECT_FALSE(StatusItemIcon::trimmingTransparentEdges(artwork));
        }
        auto icon = StatusItemIcon::make(artwork);
        EXPECT_EQ(icon->get_width(), 20);
        EXPECT_EQ(icon->get_height(), 13);
    }
    EXPECT_FALSE(StatusItemIcon::loadArtwork("/nonexistent/AppIcon.png"));
}

TEST(StatusItemIcon, MarkKeepsOnlyBrightOpaqueParts)
{
    // The fourth pixel is left undrawn and stands for empty artwork.
    auto image = canvas(4, 1);
    fillRect(image, 0, 0, 1, 1, 1.0); // bright, opaque
    fillRect(image, 1, 0, 1, 1, 0.1); // dark
    fillRect(image, 2, 0, 1, 1, 1.0, 0.2); // faint
    auto mark = StatusItemIcon::monochromeMark(image);
    ASSERT_TRUE(mark);
    EXPECT_EQ(alphaAt(mark, 0, 0), 255);
    EXPECT_EQ(alphaAt(mark, 1, 0), 0);
    EXPECT_EQ(alphaAt(mark, 2, 0), 0);
    EXPECT_EQ(alphaAt(mark, 3, 0), 0);
    // Black: colour channels are zero.
    auto* row = reinterpret_cast<const std::uint32_t*>(mark->get_data());
    // The mask drops the alpha byte. The mark carries its shape in alpha alone, and its colour
    // comes later from the tint or the theme.
    EXPECT_EQ(row[0] & 0xFFFFFF, 0u);
}

TEST(StatusItemController, MenuTable)
{
    auto entries = StatusItemController::menuEntries();
    // The loop below indexes the expected rows by the number of entries, so a different count has
    // to stop the test here.
    ASSERT_EQ(entries.size(), 7u);
    struct Row {
        bool separator;
        const char* title;
        // Zero means that the entry has no key, as for the separators and the About entry.
        unsigned key;
    };
    const Row rows[] = {
        {false, "Open Corvalune Terminal", GDK_KEY_o},  {false, "Open / Close Darev", GDK_KEY_i}, {true, "", 0},
        {false, "Settings\xE2\x80\xA6", GDK_KEY_comma}, {false, "About Corvalune Terminal", 0},   {true, "", 0},
        {false, "Quit Corvalune Terminal", GDK_KEY_q},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].separator, rows[i].separator) << i;
        EXPECT_EQ(entries[i].title, rows[i].title) << i;
        EXPECT_EQ(entries[i].keyval, rows[i].key) << i;
    }
}

TEST(StatusItemController, SleepTimerEntries)
{
    auto entries = StatusItemController::sleepTimerEntries();
    std::vector<std::pair<std::string, int>> seen;
    // Separators are written as "-" so that their place in the menu is compared too.
    for (const auto& e : entries) seen.emplace_back(e.separator ? "-" : e.title, e.tag);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"Off", 0},
                                                              {"-", 0},
                                                              {"15 Minutes", 15},
                                                              {"30 Minutes", 30},
                                                              {"45 Minutes", 45},
                                                              {"1 Hour", 60},
                                                              {"End of Current Song", -1}}));

    using Mode = SleepTimerState::Mode;
    struct Row {
        SleepTimerState state;
        const char* title;
        // The one tag that should be checked. In the last row no entry has the tag 99999, so a
        // running timer without chosen minutes must leave the whole menu unchecked.
        int checkedTag;
    };
    const Row rows[] = {
        {{Mode::off, {}, {}}, "Sleep Timer", 0},
        {{Mode::endOfSong, {}, {}}, "Sleep Timer \xE2\x80\x94 End of Song", -1},
        {{Mode::until, 7, 30}, "Sleep Timer \xE2\x80\x94 7 min left", 30},
        {{Mode::until, {}, {}}, "Sleep Timer \xE2\x80\x94 0 min left", 99999},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(StatusItemController::sleepTimerTitle(row.state), row.title);
        for (const auto& e : entries) {
            // A separator has tag 0 like Off, so without this skip it would be expected to carry
            // the check mark whenever the timer is off.
            if (e.separator) continue;
            EXPECT_EQ(StatusItemController::sleepEntryChecked(row.state, e.tag), e.tag == row.checkedTag)
                << row.title << " tag " << e.tag;
        }
    }
}

TEST(StatusItemController, IconNameFollowsPixels)
{
    auto a = StatusItemIcon::fallbackGlyph();
    auto b = StatusItemIcon::fallbackGlyph();
    // The same size as the glyph but blank, so only the pixels can make its name differ.
    auto c = canvas(20, 13);
    EXPECT_EQ(StatusItemController::iconName(a), StatusItemController::iconName(b));
    EXPECT_NE(StatusItemController::iconName(a), StatusItemController::iconName(c));
    // Finding the prefix at position 0 means that the name starts with it.
    EXPECT_EQ(StatusItemController::iconName(a).rfind("corvalune-status-", 0), 0u);
}

// The panel's style holds an optional text colour and an optional background brightness. In the
// last case the background of 0.9 alone would give the dark tint, but the text colour goes first.
TEST(StatusItemIcon, PanelTintTable)
{
    using Tint = StatusItemIcon::Tint;
    struct Case {
        const char* name;
        StatusItemIcon::PanelStyle panel;
        Tint tint;
    };
    const Case cases[] = {
        {"nothing known: light, for the usual dark panel", {}, StatusItemIcon::light},
        {"dark background", {std::nullopt, 0.1}, StatusItemIcon::light},
        {"light background", {std::nullopt, 0.9}, StatusItemIcon::dark},
        {"the tray's own text colour wins", {Tint{0.2, 0.4, 0.6}, 0.9}, Tint{0.2, 0.4, 0.6}},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusItemIcon::tintFor(c.panel), c.tint) << c.name;
}

// The symbolic icon is one filled outline of the mark's pixels of at least half opacity: drawn at the
// mark's own size it covers exactly those pixels (holes and pixels touching only at a corner too), fully.
TEST(StatusItemIcon, SymbolicSvgOutlinesTheMark)
{
    // '#' opaque, '+' at 60 %, '.' at 30 %, ' ' empty; each mark is the icon's height, so drawn 1:1.
    const std::vector<std::vector<std::string>> marks = {
        {"####", "####"},
        {"#####", "#   #", "# # #", "#   #", "#####"},
        {"#  #", " ## ", " ## ", "#  #"},
        {"+.#", "...", "#.+"},
        {"", "  #", ""},
    };
    for (const auto& rows : marks) {
        std::string shown;
        for (const auto& row : rows) shown += "[" + row + "]";
        SCOPED_TRACE(shown);
        // One more than the longest row, so each mark has empty pixels to its right that must stay
        // clear.
        const int width = 6;
        auto mark = canvas(width, StatusItemIcon::iconHeight);
        for (std::size_t y = 0; y < rows.size(); ++y)
            for (std::size_t x = 0; x < rows[y].size(); ++x) {
                const char c = rows[y][x];
                // The three opacities sit on both sides of the half: 0.6 is about 153 of 255 and
                // belongs inside the outline, 0.3 is about 77 and stays out.
                if (c != ' ') fillRect(mark, x, y, 1, 1, 0, c == '#' ? 1 : c == '+' ? 0.6 : 0.3);
            }
        const std::string svg = StatusItemIcon::symbolicSvg(mark);
        // One path in one flat colour: separate rectangles would show seams once scaled, and
        // partial opacity would weaken the mark.
        EXPECT_EQ(svg.find("<rect"), std::string::npos);
        EXPECT_EQ(svg.find("opacity"), std::string::npos);
        EXPECT_NE(svg.find("fill=\"#bebebe\""), std::string::npos);
        std::size_t paths = 0;
        // The search resumes one character past each hit, so every path is counted once and the
        // loop ends when none is left.
        for (auto at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++paths;
        EXPECT_EQ(paths, 1u);

        // Drawn as an icon loader draws it.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
        ASSERT_NE(loader, nullptr);
        // Closing tells the loader that the data is complete. It runs only after a successful
        // write, and the picture is asked for only when both succeed.
        const bool read =
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
        GdkPixbuf* drawn = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        // The loader owns the picture it returned, so it has to live until the last pixel is read.
        // Taking ownership before the checks below also releases it when one of them ends the test
        // early.
        std::unique_ptr<GdkPixbufLoader, void (*)(GdkPixbufLoader*)> owner(
            loader, [](GdkPixbufLoader* l) { g_object_unref(l); });
        ASSERT_NE(drawn, nullptr) << svg;
        ASSERT_EQ(gdk_pixbuf_get_width(drawn), width);
        ASSERT_EQ(gdk_pixbuf_get_height(drawn), StatusItemIcon::iconHeight);
        // The alpha offset in the loop assumes four bytes per pixel.
        ASSERT_EQ(gdk_pixbuf_get_n_channels(drawn), 4);
        const guchar* pixels = gdk_pixbuf_get_pixels(drawn);
        const int stride = gdk_pixbuf_get_rowstride(drawn);
        for (int y = 0; y < StatusItemIcon::iconHeight; ++y)
            for (int x = 0; x < width; ++x) {
                // Rows are a stride apart in bytes, and alpha is the fourth byte of each RGBA
                // pixel.
                const int alpha = pixels[y * stride + x * 4 + 3];
                const bool inside = alphaAt(mark, x, y) >= 128;
                // Drawn 1:1, the outline's edges fall on pixel borders, so a value between 0 and
                // 255 means that an edge is out of place.
                EXPECT_EQ(alpha, inside ? 255 : 0) << "at " << x << "," << y;
            }
    }
}

TEST(StatusItemIcon, TintedKeepsTheAlpha)
{
    auto mark = StatusItemIcon::fallbackGlyph();
    for (const auto& tint : {StatusItemIcon::light, StatusItemIcon::dark}) {
        auto icon = StatusItemIcon::tinted(mark, tint);
        icon->flush();
        for (int y = 0; y < mark->get_height(); ++y)
            for (int x = 0; x < mark->get_width(); ++x) {
                // An assertion, so a wrong tint stops at its first bad pixel instead of reporting
                // each one.
                ASSERT_EQ(alphaAt(icon, x, y), alphaAt(mark, x, y));
                const auto pixel = reinterpret_cast<const std::uint32_t*>(icon->get_data() + y * icon->get_stride())[x];
                // ARGB32 stores colours multiplied by alpha, so red equals the tint's own value
                // only where the pixel is fully opaque. At half alpha it would be about half.
                if (alphaAt(mark, x, y) == 255) {
                    EXPECT_EQ((pixel >> 16) & 0xFF, static_cast<unsigned>(std::lround(tint.red * 255)));
                }
            }
    }
}

// The app's symbolic icon that an install puts in the hicolor theme is the tray's mark of the artwork.
TEST(StatusItemIcon, ShippedSymbolicIconIsTheTrayMark)
{
    const char* source = std::getenv("CORVALUNE_SOURCE");
    // A path can't be built from a null pointer, so the variable is checked before it is used.
    ASSERT_TRUE(source) << "run from ctest";
    const std::filesystem::path data = std::filesystem::path(source) / "data";
    auto artwork = StatusItemIcon::loadArtwork(data / "AppIcon.png");
    ASSERT_TRUE(artwork);
    std::ifstream in(data / "com.velmor.corvalune.Terminal-symbolic.svg", std::ios::binary);
    std::stringstream shipped;
    shipped << in.rdbuf();
    // Compared byte for byte, so a change to the artwork, to make or to symbolicSvg that alters
    // the output needs the shipped file written anew. The height is outlineHeight, not make's
    // default. A missing file reads as empty text and fails here.
    EXPECT_EQ(shipped.str(), StatusItemIcon::symbolicSvg(StatusItemIcon::make(artwork, StatusItemIcon::outlineHeight)));
}

} // namespace
} // namespace corvalune::app
