#pragma once
// Colours as plain sRGB components and their "#RRGGBB" texts, which is how colour settings are stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune::app {

// An sRGB colour, components in 0…1.
struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Rgb&) const = default;
};

// Hue, saturation and brightness (HSV), each in 0…1.
struct Hsb {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
};

// The 0xRRGGBB value of a colour text: spaces and tabs around it ignored, an optional "#", then six hex
// digits. With `leadingPlus` a "+" may stand for the first digit ("+12345" is 0x012345), which the app's
// colour settings accept.
std::optional<std::uint32_t> hexColorValue(std::string_view text, bool leadingPlus = false);

// A colour from "#RRGGBB" or "RRGGBB". Only spaces and tabs around the text are ignored; any other white
// space (a line break included) makes it invalid, as does anything but exactly six hex digits.
std::optional<Rgb> colorFromHex(std::string_view text);

// "#RRGGBB" with upper-case digits. Components outside 0…1 are clamped so the text always reads back.
std::string hexString(const Rgb& color);

Hsb toHsb(const Rgb& color);
Rgb fromHsb(const Hsb& hsb, double alpha = 1);

} // namespace corvalune::app
