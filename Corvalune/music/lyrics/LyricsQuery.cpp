/*
 * Decides whether a track is worth a lookup and derives its cache key, with every use of the
 * length going through usableDuration() so that an odd length counts as 0.
 */
#include "Corvalune/music/lyrics/LyricsQuery.hpp"

#include "Corvalune/music/lyrics/UnicodeText.hpp"

#include <cmath>

namespace corvalune::app {

bool LyricsQuery::isUsable() const
{
    const std::string trimmedTitle = unicode::trimHorizontal(title);
    if (unicode::characterCount(trimmedTitle) < 2) return false;
    return !unicode::canonicallyEqual(unicode::lowercased(trimmedTitle),
                                      unicode::lowercased(unicode::trimHorizontal(sourceName)));
}

double LyricsQuery::usableDuration() const
{
    return std::isfinite(duration) && duration > 0 && duration <= maximumDuration ? duration : 0;
}

long long LyricsQuery::roundedDuration() const { return std::llround(usableDuration()); }

std::string LyricsQuery::cacheKey() const
{
    // Halving lets small length differences share a key: 201 s and 202 s both give 101, while 200
    // s gives 100.
    const long long half = std::llround(usableDuration() / 2);
    const std::string joined =
        unicode::lowercased(title) + "|" + unicode::lowercased(artist) + "|" + std::to_string(half);
    return unicode::replacingNonAlphanumerics(joined, '-');
}

} // namespace corvalune::app
