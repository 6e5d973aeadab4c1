#pragma once
// The tray icon: the app artwork trimmed of its transparent border, turned into a one-colour mark by a
// brightness-and-opacity rule and scaled to 17 pixels high; a small notch-shaped glyph when no artwork can
// be used. Images are Cairo ARGB32 surfaces (premultiplied), one pixel per point.

#include <cairomm/surface.h>

#include <cstdint>
#include <filesystem>

namespace corvalune::app {

class StatusItemIcon {
public:
    using Image = Cairo::RefPtr<Cairo::ImageSurface>;

    static constexpr int iconHeight = 17;
    static constexpr int glyphWidth = 20;
    static constexpr int glyphHeight = 13;

    // <prefix>/share/corvalune-terminal/AppIcon.png beside the running executable's bin/ folder.
    static std::filesystem::path artworkPath();
    // The artwork, or none when it is missing or unreadable.
    static Image loadArtwork();
    static Image loadArtwork(const std::filesystem::path& file);

    // The icon from optional artwork; never fails (falls back to the glyph).
    static Image make(const Image& artwork);
    // Cropped to the box of pixels with alpha above 0.05, grown by one sampling step; none when nothing
    // (or only one row or column) qualifies.
    static Image trimmingTransparentEdges(const Image& image);
    // Black pixels whose alpha keeps only the fairly opaque and fairly bright parts of the image.
    static Image monochromeMark(const Image& image);
    static Image fallbackGlyph();

    // The mark's output alpha for one premultiplied pixel.
    static std::uint8_t markAlpha(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
};

} // namespace corvalune::app
