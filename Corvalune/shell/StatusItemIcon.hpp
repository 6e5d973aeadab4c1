#pragma once
// The tray icon: the app artwork trimmed of its transparent border, turned into a one-colour mark by a
// brightness-and-opacity rule and scaled to 17 pixels high; a small notch-shaped glyph when no artwork can
// be used. Images are Cairo ARGB32 surfaces (premultiplied), one pixel per point. The mark is handed to
// tray hosts as a symbolic icon, which they paint in the panel's own colour, and, for the old tray, as a
// picture tinted light or dark to suit the panel.

#include <cairomm/surface.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvalune::app {

class StatusItemIcon {
public:
    using Image = Cairo::RefPtr<Cairo::ImageSurface>;

    static constexpr int iconHeight = 17;
    // The height of the mark the symbolic icon's outline is traced from: fine enough that its steps are
    // far below a panel's pixel at any icon size.
    static constexpr int outlineHeight = 8 * iconHeight;
    static constexpr int glyphWidth = 20;
    static constexpr int glyphHeight = 13;

    // <prefix>/share/corvalune-terminal/AppIcon.png of the running executable's tree (AppLocation).
    static std::filesystem::path artworkPath();
    // The artwork, or none when it is missing or unreadable.
    static Image loadArtwork();
    static Image loadArtwork(const std::filesystem::path& file);

    // The icon from optional artwork, `height` pixels high; never fails (falls back to the glyph).
    static Image make(const Image& artwork, int height = iconHeight);
    // Cropped to the box of pixels with alpha above 0.05, grown by one sampling step; none when nothing
    // (or only one row or column) qualifies.
    static Image trimmingTransparentEdges(const Image& image);
    // Black pixels whose alpha keeps only the fairly opaque and fairly bright parts of the image.
    static Image monochromeMark(const Image& image);
    // The glyph at glyphWidth × glyphHeight times `scale`.
    static Image fallbackGlyph(double scale = 1);

    // The mark's output alpha for one premultiplied pixel.
    static std::uint8_t markAlpha(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

    // A colour from 0 to 1 per channel.
    struct Tint {
        double red = 1, green = 1, blue = 1;
        friend bool operator==(const Tint&, const Tint&) = default;
    };
    // What the tray tells of its panel: the text colour it asks icons to use, or how bright its
    // background is (0 black to 1 white).
    struct PanelStyle {
        std::optional<Tint> foreground;
        std::optional<double> backgroundLuminance;
    };
    static constexpr Tint light{1, 1, 1};
    static constexpr Tint dark{0.13, 0.13, 0.13};
    // The panel's text colour when it gives one; else dark on a light background and light otherwise
    // (most panels are dark).
    static Tint tintFor(const PanelStyle& panel);
    // The mark in one colour, its alpha kept.
    static Image tinted(const Image& mark, const Tint& tint);
    // The mark as a symbolic SVG icon iconHeight high: one path around the mark's pixels of at least half
    // opacity, in the grey that icon loaders replace with the panel's colour. One filled outline has no
    // seams where a panel scales it, and no partly transparent parts that vanish on a dark panel; the mark
    // is best traced at outlineHeight.
    static std::string symbolicSvg(const Image& mark);
};

} // namespace corvalune::app
