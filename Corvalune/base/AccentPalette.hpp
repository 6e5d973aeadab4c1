#pragma once
// The island's accent colour for what is playing: the user's custom colour, else a colour from the
// artwork, else one from the player. Serves the music side.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/drawing/Color.hpp"

#include <gdkmm/pixbuf.h>

#include <string>

namespace corvalune::app {

// What the accent needs of a now-playing snapshot.
struct AccentSubject {
    enum class Source { none, systemPlayer, browserTab, browserExtension, appleMusic, spotify };

    Glib::RefPtr<Gdk::Pixbuf> artwork;
    std::string trackIdentifier;
    Source source = Source::none;
    std::string sourceBundleIdentifier;
};

class AccentPalette {
public:
    static constexpr Rgb appleMusicColor{0.98, 0.23, 0.36, 1};
    static constexpr Rgb spotifyColor{0.11, 0.84, 0.38, 1};

    static Rgb accent(const AccentSubject& subject, const Preferences& preferences = Preferences::shared());
    static Rgb accent(const AccentSubject& subject, AccentMode mode, const std::string& customAccentHex);
};

} // namespace corvalune::app
