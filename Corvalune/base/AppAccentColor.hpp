#pragma once
// The island's accent colours: a vivid dominant colour of an image (album artwork, an app's icon), cached
// per app and per track. The cache may be used from any thread; image work runs outside its lock.

#include "Corvalune/drawing/Color.hpp"

#include <gdkmm/pixbuf.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corvalune::app {

class AppAccentColor {
public:
    static constexpr Rgb fallback{0.45, 0.55, 0.95, 1};

    // The weighted average of the image's fairly opaque pixels, raised to saturation ≥ 0.55 and
    // brightness ≥ 0.85; none when no pixel has alpha above 0.35.
    static std::optional<Rgb> dominant(const Glib::RefPtr<Gdk::Pixbuf>& image);

    // The accent of an installed app (by its desktop id) from its icon; never none.
    static Rgb forBundleIdentifier(const std::string& identifier);

    // Looks up key; on a miss computes the colour outside the lock (fallback when none) and stores it.
    template <class Compute>
    static Rgb cached(const std::string& key, Compute compute)
    {
        {
            std::lock_guard guard(lock());
            auto found = cache().find(key);
            if (found != cache().end()) return found->second;
        }
        Rgb color = std::optional<Rgb>(compute()).value_or(fallback);
        std::lock_guard guard(lock());
        cache()[key] = color;
        return color;
    }

private:
    static std::map<std::string, Rgb>& cache();
    static std::mutex& lock();
};

} // namespace corvalune::app
