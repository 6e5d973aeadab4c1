/*
 * Picks the accent by precedence: custom colour, artwork, player, then the fallback. The overload
 * taking preferences only reads the mode and hex and leaves the choice to the other.
 */
#include "Corvalune/base/AccentPalette.hpp"

#include "Corvalune/base/AppAccentColor.hpp"

namespace corvalune::app {

Rgb AccentPalette::accent(const AccentSubject& subject, const Preferences& preferences)
{
    return accent(subject, preferences.accentMode.get(), preferences.customAccentHex.get());
}

Rgb AccentPalette::accent(const AccentSubject& subject, AccentMode mode, const std::string& customAccentHex)
{
    // Custom mode ends here: a hex that does not parse gives the fallback, not the artwork's
    // colour.
    if (mode == AccentMode::custom) return colorFromHex(customAccentHex).value_or(AppAccentColor::fallback);

    // The track identifier is the cache key, so artwork without one is passed over and the player
    // decides.
    if (subject.artwork && !subject.trackIdentifier.empty()) {
        return AppAccentColor::cached("art:" + subject.trackIdentifier,
                                      [&] { return AppAccentColor::dominant(subject.artwork); });
    }

    using Source = AccentSubject::Source;
    switch (subject.source) {
    case Source::systemPlayer:
    case Source::browserTab:
    case Source::browserExtension: return AppAccentColor::forBundleIdentifier(subject.sourceBundleIdentifier);
    case Source::appleMusic: return appleMusicColor;
    case Source::spotify: return spotifyColor;
    case Source::none: break;
    }
    return AppAccentColor::fallback;
}

} // namespace corvalune::app
