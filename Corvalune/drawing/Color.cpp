/*
 * Reads colour texts into Rgb values, writes them back and converts between Rgb and Hsb.
 * hexColorValue does the parsing and yields one 24-bit number, which colorFromHex splits into
 * components. No function keeps state, and a text that cannot be read gives an empty optional, not
 * a default colour.
 */
#include "Corvalune/drawing/Color.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace corvalune::app {
namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::uint32_t> hexColorValue(std::string_view text, bool leadingPlus)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // The length is checked before the plus comes off, so the plus counts as one of the six
    // characters: "+12345" passes and "+123456" does not.
    if (text.size() != 6) return std::nullopt;
    if (leadingPlus && text.front() == '+') text.remove_prefix(1);
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        // Each digit moves the earlier ones up by four bits: "1A" gives 1, then 1 * 16 + 10 = 26.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::optional<Rgb> colorFromHex(std::string_view text)
{
    auto value = hexColorValue(text, true);
    if (!value) return std::nullopt;
    // "#FF8000" gives red 1, green 128 / 255 = 0.502 and blue 0.
    return Rgb{((*value >> 16) & 0xFF) / 255.0, ((*value >> 8) & 0xFF) / 255.0, (*value & 0xFF) / 255.0, 1};
}

std::string hexString(const Rgb& color)
{
    // A NaN would pass through the clamp, and turning it into an int is undefined, so a fixed
    // colour stands in.
    if (!std::isfinite(color.red) || !std::isfinite(color.green) || !std::isfinite(color.blue)) return "#738CF2";
    auto byte = [](double component) { return static_cast<int>(std::clamp(std::round(component * 255), 0.0, 255.0)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(color.red), byte(color.green), byte(color.blue));
    return text;
}

Hsb toHsb(const Rgb& color)
{
    double maxValue = std::max({color.red, color.green, color.blue});
    double minValue = std::min({color.red, color.green, color.blue});
    double delta = maxValue - minValue;
    Hsb result;
    result.brightness = maxValue;
    result.saturation = maxValue > 0 ? delta / maxValue : 0;
    // Greys have no hue; they keep 0 and avoid a division by zero.
    if (delta > 0) {
        double hue;
        // The largest component picks the part of the wheel, and the other two place the hue
        // within it, in sixths of a turn. (1, 0, 0.5) gives -0.5, then -0.083, wrapped to 0.917.
        if (maxValue == color.red)
            hue = std::fmod((color.green - color.blue) / delta, 6.0);
        else if (maxValue == color.green)
            hue = (color.blue - color.red) / delta + 2;
        else
            hue = (color.red - color.green) / delta + 4;
        hue /= 6;
        if (hue < 0) hue += 1;
        result.hue = hue;
    }
    return result;
}

Rgb fromHsb(const Hsb& hsb, double alpha)
{
    double h = std::fmod(hsb.hue, 1.0);
    if (h < 0) h += 1;
    double sector = h * 6;
    // A tiny negative hue can round up to exactly 1 above, making sector 6; the remainder brings
    // it back to 0.
    int index = static_cast<int>(std::floor(sector)) % 6;
    double f = sector - std::floor(sector);
    double v = hsb.brightness;
    // p is the lowest component, q falls and t rises across a sector. Hue 0.25 at full saturation
    // and brightness is sector 1 with f 0.5, giving (0.5, 1, 0).
    double p = v * (1 - hsb.saturation);
    double q = v * (1 - hsb.saturation * f);
    double t = v * (1 - hsb.saturation * (1 - f));
    switch (index) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
    }
}

} // namespace corvalune::app
