/*
 * Makes the tray mark out of PNG artwork: the picture is trimmed, reduced to black with varying
 * alpha and scaled to the wanted height, and a drawn glyph stands in when a step gives nothing.
 * The mark can then be coloured for a panel or traced into an SVG outline. An empty image pointer
 * means "no image" between the steps. Pixels are read straight from memory as ARGB32, so images
 * from outside pass through argbCopy first.
 */
#include "Corvalune/shell/StatusItemIcon.hpp"

#include "platform/AppLocation.hpp"

#include <cairomm/context.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

namespace corvalune::app {
namespace {

using Image = StatusItemIcon::Image;

double smoothstep(double t)
{
    double c = std::clamp(t, 0.0, 1.0);
    return c * c * (3 - 2 * c);
}

// Needs a flushed ARGB32 surface and coordinates inside it. Alpha is the top byte of the word and
// the colours below it are premultiplied. Rows are found by stride, which may be larger than four
// bytes times the width.
std::uint32_t pixelAt(const Image& image, int x, int y)
{
    const unsigned char* row = image->get_data() + static_cast<std::size_t>(y) * image->get_stride();
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

Image argbCopy(const Image& image)
{
    if (!image) return {};
    image->flush();
    // The same surface comes back, not a duplicate, so callers must only read the result.
    if (image->get_format() == Cairo::FORMAT_ARGB32) return image;
    auto copy = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, image->get_width(), image->get_height());
    auto cr = Cairo::Context::create(copy);
    cr->set_source(image, 0, 0);
    cr->set_operator(Cairo::OPERATOR_SOURCE);
    cr->paint();
    copy->flush();
    return copy;
}

} // namespace

std::filesystem::path StatusItemIcon::artworkPath()
{
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // The empty path makes loadArtwork return no image, and make then draws the glyph.
    if (error) return {};
    return AppLocation::prefixOf(exe) / "share" / "corvalune-terminal" / "AppIcon.png";
}

Image StatusItemIcon::loadArtwork() { return loadArtwork(artworkPath()); }

Image StatusItemIcon::loadArtwork(const std::filesystem::path& file)
{
    if (file.empty() || ::access(file.c_str(), R_OK) != 0) return {};
    try {
        auto image = Cairo::ImageSurface::create_from_png(file.string());
        if (!image || image->get_width() <= 0 || image->get_height() <= 0) return {};
        return argbCopy(image);
    } catch (const std::exception&) {
        return {};
    }
}

// Keeps what is both opaque and bright: the result climbs smoothly while opacity goes from 0.35 to
// 0.75 and brightness from 0.28 to 0.55. An opaque grey of 106 has brightness 0.416, about halfway
// up, and gives 128; an opaque grey of 64 gives 0.
std::uint8_t StatusItemIcon::markAlpha(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    if (alpha == 0) return 0;
    double a = alpha / 255.0;
    // Dividing by the opacity undoes the premultiplication: a channel of 64 at alpha 128 is really
    // 0.5 bright. The limit of 1 catches channels larger than their alpha.
    double v = std::min(1.0, std::max({red, green, blue}) / 255.0 / a);
    double out = 255 * smoothstep((a - 0.35) / 0.4) * smoothstep((v - 0.28) / 0.27);
    return static_cast<std::uint8_t>(std::clamp(std::round(out), 0.0, 255.0));
}

Image StatusItemIcon::trimmingTransparentEdges(const Image& source)
{
    Image image = argbCopy(source);
    if (!image) return {};
    const int width = image->get_width();
    const int height = image->get_height();
    if (width <= 0 || height <= 0) return {};
    const int shorter = std::min(width, height);
    // Large pictures are sampled, not read whole: with a shorter side of 1024 the step is 4. Below
    // 512 every pixel is looked at.
    const int step = shorter < 256 ? 1 : shorter / 256;

    int minX = width, maxX = -1, minY = height, maxY = -1;
    for (int x = 0; x < width; x += step) {
        for (int y = 0; y < height; y += step) {
            // Faint haze does not count as content: alpha 12 is skipped, 13 is kept.
            if ((pixelAt(image, x, y) >> 24) / 255.0 <= 0.05) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // Nothing visible was found, or the samples span only a single column or row.
    if (maxX < 0 || !(minX < maxX) || !(minY < maxY)) return {};

    // The real edge may lie between two samples, so the box grows by one step on each side, within
    // the picture.
    const int x0 = std::max(0, minX - step);
    const int x1 = std::min(maxX + step, width - 1);
    const int y0 = std::max(0, minY - step);
    const int y1 = std::min(maxY + step, height - 1);
    auto crop = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, x1 - x0 + 1, y1 - y0 + 1);
    auto cr = Cairo::Context::create(crop);
    cr->set_source(image, -x0, -y0);
    cr->paint();
    crop->flush();
    return crop;
}

Image StatusItemIcon::monochromeMark(const Image& source)
{
    Image image = argbCopy(source);
    if (!image) return {};
    const int w = image->get_width();
    const int h = image->get_height();
    if (w <= 0 || h <= 0) return {};
    auto mark = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    mark->flush();
    unsigned char* out = mark->get_data();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * mark->get_stride());
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = pixelAt(image, x, y);
            std::uint8_t alpha = markAlpha((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24);
            row[x] = static_cast<std::uint32_t>(alpha) << 24; // black, premultiplied
        }
    }
    // The pixels were written behind Cairo's back; it must be told before the surface is used as a
    // source.
    mark->mark_dirty();
    return mark;
}

Image StatusItemIcon::make(const Image& artwork, int height)
{
    if (artwork) {
        if (auto trimmed = trimmingTransparentEdges(artwork)) {
            if (auto mark = monochromeMark(trimmed)) {
                const double markWidth = mark->get_width();
                const double markHeight = mark->get_height();
                // The proportions are kept: a mark of 300 by 200 at height 20 becomes 30 wide. A
                // very narrow mark can round to 0, which leads to the glyph.
                const int width = static_cast<int>(std::round(markWidth / std::max(1.0, markHeight) * height));
                if (width > 0) {
                    auto icon = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
                    auto cr = Cairo::Context::create(icon);
                    cr->scale(width / markWidth, height / markHeight);
                    cr->set_source(mark, 0, 0);
                    cr->paint();
                    icon->flush();
                    return icon;
                }
            }
        }
    }
    return fallbackGlyph(static_cast<double>(height) / iconHeight);
}

Image StatusItemIcon::fallbackGlyph(double scale)
{
    auto glyph = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(std::lround(glyphWidth * scale)),
                                             static_cast<int>(std::lround(glyphHeight * scale)));
    auto cr = Cairo::Context::create(glyph);
    // The shape is described with y growing upwards.
    cr->scale(scale, scale);
    // From here on y = 0 is the bottom edge, so the angles below run anticlockwise on screen.
    cr->translate(0, glyphHeight);
    cr->scale(1, -1);

    const double minX = 1, minY = 1.5, maxX = 19, maxY = 13;
    // Square corners at the top, rounded ones with radius 4 at the bottom.
    cr->move_to(minX, maxY);
    cr->line_to(minX, minY + 4);
    cr->arc(minX + 4, minY + 4, 4, M_PI, 1.5 * M_PI);
    cr->line_to(maxX - 4, minY);
    cr->arc(maxX - 4, minY + 4, 4, 1.5 * M_PI, 2 * M_PI);
    cr->line_to(maxX, maxY);
    cr->close_path();

    // Inner rectangle: inset 4 horizontally and 3 vertically.
    const double innerMidX = (minX + maxX) / 2;
    const double innerMidY = (minY + maxY) / 2;
    const double innerHeight = (maxY - minY) - 6;
    auto bar = [&](double left, double height) {
        const double width = 1.6, radius = 0.8;
        const double bottom = innerMidY - height / 2;
        const double top = innerMidY + height / 2;
        // Without a new sub-path the arc would be joined by a line to the previous figure's
        // current point.
        cr->begin_new_sub_path();
        cr->arc(left + width - radius, top - radius, radius, 0, M_PI / 2);
        cr->arc(left + radius, top - radius, radius, M_PI / 2, M_PI);
        cr->arc(left + radius, bottom + radius, radius, M_PI, 1.5 * M_PI);
        cr->arc(left + width - radius, bottom + radius, radius, 1.5 * M_PI, 2 * M_PI);
        cr->close_path();
    };
    // Three bars, 1.6 wide and 3.3 apart, reach from 4.1 left of the middle to 4.1 right of it.
    // With an inner height of 5.5 they are 2.75, 5.5 and 3.74 tall.
    bar(innerMidX - 4.1, 0.5 * innerHeight);
    bar(innerMidX - 4.1 + 3.3, innerHeight);
    bar(innerMidX - 4.1 + 6.6, 0.68 * innerHeight);

    // The bars run the same way round as the outer shape, so the default winding rule would fill
    // them in; even-odd cuts them out as holes.
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->set_source_rgba(0, 0, 0, 1);
    cr->fill();
    glyph->flush();
    return glyph;
}

// A foreground colour told by the panel wins. Otherwise only a luminance above 0.5 gives the dark
// tint; an unknown one gives the light tint.
StatusItemIcon::Tint StatusItemIcon::tintFor(const PanelStyle& panel)
{
    if (panel.foreground) return *panel.foreground;
    if (panel.backgroundLuminance && *panel.backgroundLuminance > 0.5) return dark;
    return light;
}

Image StatusItemIcon::tinted(const Image& mark, const Tint& tint)
{
    auto icon = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, mark->get_width(), mark->get_height());
    auto cr = Cairo::Context::create(icon);
    cr->set_source_rgba(tint.red, tint.green, tint.blue, 1);
    // Only the mark's alpha is used, as a stencil for the tint; its own colour is ignored. The
    // mark must not be empty.
    cr->mask(mark, 0, 0);
    icon->flush();
    return icon;
}

std::string StatusItemIcon::symbolicSvg(const Image& source)
{
    Image mark = argbCopy(source);
    const int w = mark->get_width();
    const int h = mark->get_height();
    // Half opacity decides, as the outline has no soft edges. Positions beyond the picture count
    // as outside, so a shape touching the border still gets a closed outline.
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && pixelAt(mark, x, y) >> 24 >= 128; };

    // Every pixel side between an inside and an outside pixel, directed so that the inside lies on its
    // right (clockwise around the shape with y down, so holes run the other way and the non-zero rule
    // fills the shape exactly), indexed by where it starts.
    struct Edge {
        int x0, y0, x1, y1;
        bool used = false;
    };
    std::vector<Edge> edges;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!inside(x, y)) continue;
            if (!inside(x, y - 1)) edges.push_back({x, y, x + 1, y});
            if (!inside(x + 1, y)) edges.push_back({x + 1, y, x + 1, y + 1});
            if (!inside(x, y + 1)) edges.push_back({x + 1, y + 1, x, y + 1});
            if (!inside(x - 1, y)) edges.push_back({x, y + 1, x, y});
        }
    // Two edges can start at one point, where two pixels touch only at a corner, hence a multimap.
    std::multimap<std::pair<int, int>, std::size_t> starting;
    for (std::size_t i = 0; i < edges.size(); ++i) starting.emplace(std::pair{edges[i].x0, edges[i].y0}, i);

    // Written with integers: a decimal comma of the user's locale would break the file.
    std::string path;
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (edges[first].used) continue;
        // Follow the loop, keeping only the corners.
        std::vector<std::pair<int, int>> corners;
        std::size_t at = first;
        // As many edges enter each point as leave it, so the walk can run out of unused edges only
        // back at its starting point.
        while (!edges[at].used) {
            Edge& edge = edges[at];
            edge.used = true;
            const std::pair<int, int> direction{edge.x1 - edge.x0, edge.y1 - edge.y0};
            std::size_t next = at;
            auto [begin, end] = starting.equal_range({edge.x1, edge.y1});
            for (auto it = begin; it != end; ++it)
                if (!edges[it->second].used) {
                    next = it->second;
                    break;
                }
            const bool straight =
                next != at && std::pair{edges[next].x1 - edges[next].x0, edges[next].y1 - edges[next].y0} == direction;
            // The last edge finds no unused follower, so its end, the loop's starting point, is
            // kept even in the middle of a straight side. The path's "M" below relies on it being
            // last.
            if (!straight) corners.emplace_back(edge.x1, edge.y1);
            if (next == at) break;
            at = next;
        }
        if (corners.size() < 3) continue;
        path += "M" + std::to_string(corners.back().first) + " " + std::to_string(corners.back().second);
        // The last corner is left out because "M" already went there and "Z" draws the closing
        // side. A single pixel at 0,0 has the corners 1,0 then 1,1 then 0,1 then 0,0 and becomes
        // "M0 0H1V1H0Z".
        for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
            const auto& previous = i == 0 ? corners.back() : corners[i - 1];
            path += previous.first == corners[i].first ? "V" + std::to_string(corners[i].second)
                                                       : "H" + std::to_string(corners[i].first);
        }
        path += "Z";
    }

    const int height = iconHeight;
    // Only the nominal size is scaled to iconHeight; the viewBox stays in mark pixels, the unit of
    // the path, so a finer mark gives a finer outline at the same size.
    const int width = std::max(1, static_cast<int>(std::lround(static_cast<double>(w) / std::max(1, h) * height)));
    char line[200];
    std::snprintf(line, sizeof line,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
                  width, height, w, h);
    return std::string(line) + "<path fill=\"#bebebe\" d=\"" + path + "\"/>\n</svg>\n";
}

} // namespace corvalune::app
