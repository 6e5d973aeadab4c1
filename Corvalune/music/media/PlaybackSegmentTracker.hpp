#pragma once
// Corrects position and length for web players that play song after song in one media element: a new
// track whose position simply continues from the last report starts at 0 with the element's remaining
// length.

#include <optional>
#include <string>

namespace corvalune::app {

struct PlaybackSegmentTracker {
    std::optional<std::string> trackID;
    double startOffset = 0;
    double lastPosition = 0;

    struct Corrected {
        double elapsed;
        double duration;
    };

    // position and duration already 0 or more.
    Corrected correct(const std::string& id, double position, double duration)
    {
        if (trackID != id) {
            const double distance = position > lastPosition ? position - lastPosition : lastPosition - position;
            startOffset = position > 1 && distance < 2.5 ? position : 0;
            trackID = id;
        }
        lastPosition = position;
        if (startOffset > 0) {
            const double elapsed = position - startOffset;
            return {elapsed < 0 ? 0 : elapsed, duration > startOffset ? duration - startOffset : 0};
        }
        return {position, duration};
    }
};

} // namespace corvalune::app
