/*
 * Reduces an image to one accent colour: it samples pixels on a grid, averages them by weight,
 * then raises saturation and brightness to a minimum. An application's colour comes from its
 * desktop entry's icon by the same route. The map and its mutex are made on first use and shared
 * across the process.
 */
#include "Corvalune/base/AppAccentColor.hpp"

#include <giomm/desktopappinfo.h>
#include <gtkmm/icontheme.h>

#include <algorithm>

namespace corvalune::app {

std::map<std::string, Rgb>& AppAccentColor::cache()
{
    static std::map<std::string, Rgb> entries;
    return entries;
}

std::mutex& AppAccentColor::lock()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<Rgb> AppAccentColor::dominant(const Glib::RefPtr<Gdk::Pixbuf>& image)
{
    if (!image || image->get_colorspace() != Gdk::COLORSPACE_RGB || image->get_bits_per_sample() != 8)
        return std::nullopt;
    const int width = image->get_width();
    const int height = image->get_height();
    const int channels = image->get_n_channels();
    const bool hasAlpha = image->get_has_alpha();
    const int rowstride = image->get_rowstride();
    const guint8* pixels = image->get_pixels();
    if (width <= 0 || height <= 0 || channels < 3) return std::nullopt;

    const int shorter = std::min(width, height);
    // 640x480 gives a step of 480 / 24 = 20, so 32 by 24 samples. Below 24 the step is 1, as 0
    // would never advance the loops.
    const int step = shorter < 24 ? 1 : shorter / 24;
    double weightSum = 0, redSum = 0, greenSum = 0, blueSum = 0;
    for (int x = 0; x < width; x += step) {
        for (int y = 0; y < height; y += step) {
            const guint8* p = pixels + static_cast<std::size_t>(y) * rowstride + static_cast<std::size_t>(x) * channels;
            double alpha = hasAlpha ? p[3] / 255.0 : 1.0;
            if (alpha <= 0.35) continue;
            Rgb color{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, alpha};
            // The 0.05 floor lets an all-grey image still yield a weight; an opaque pure red
            // counts 20 times as much as an opaque grey.
            double weight = alpha * std::max(toHsb(color).saturation, 0.05);
            weightSum += weight;
            redSum += color.red * weight;
            greenSum += color.green * weight;
            blueSum += color.blue * weight;
        }
    }
    // No weight means every sample was too transparent, and dividing would give NaN.
    if (!(weightSum > 0)) return std::nullopt;
    Hsb average = toHsb({redSum / weightSum, greenSum / weightSum, blueSum / weightSum, 1});
    // Saturation 0.2 and brightness 0.4 become 0.55 and 0.85.
    average.saturation = std::max(average.saturation, 0.55);
    average.brightness = std::max(average.brightness, 0.85);
    return fromHsb(average, 1);
}

Rgb AppAccentColor::forBundleIdentifier(const std::string& identifier)
{
    if (identifier.empty()) return fallback;
    // The prefix keeps these keys apart from the "art:" ones.
    return cached("bundle:" + identifier, [&]() -> std::optional<Rgb> {
        auto info = Gio::DesktopAppInfo::create(identifier + ".desktop");
        if (!info) return std::nullopt;
        auto icon = info->get_icon();
        auto theme = Gtk::IconTheme::get_default();
        if (!icon || !theme) return std::nullopt;
        try {
            auto iconInfo = theme->lookup_icon(icon, 128, Gtk::ICON_LOOKUP_FORCE_SIZE);
            if (!iconInfo) return std::nullopt;
            return dominant(iconInfo.load_icon());
        } catch (const Glib::Error&) {
            return std::nullopt;
        }
    });
}

} // namespace corvalune::app
