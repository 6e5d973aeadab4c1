#include "Corvalune/base/AccentPalette.hpp"

#include "Corvalune/base/AppAccentColor.hpp"

namespace corvalune::app {

Rgb AccentPalette::accent(const AccentSubject& subject, const Preferences& preferences)
{
    if (preferences.accentMode.get() == AccentMode::custom)
        return colorFromHex(preferences.customAccentHex.get()).value_or(AppAccentColor::fallback);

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
