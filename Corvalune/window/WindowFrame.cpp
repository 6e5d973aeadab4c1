/*
 * Turns the saved window frame from settings text into a rectangle that fits the present screens.
 * The text from stored goes through parse, which rejects anything malformed, and restore then fits
 * the rectangle to a work area; format writes the form that parse reads. No result at any of these
 * steps means there is no frame to restore.
 */
#include "Corvalune/window/WindowFrame.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace corvalune::app {
namespace {

// X carries coordinates and sizes in 16 bits; anything beyond is an error that GTK treats as fatal.
constexpr long coordinateLimit = 32767;

bool intersects(const FrameRect& a, const FrameRect& b)
{
    // The comparisons are strict, so rectangles that only share an edge do not intersect: x 0 with
    // width 100 misses an area starting at x 100.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

std::optional<std::string> WindowFrame::stored(UserDefaults& defaults)
{
    if (defaults.hasStoredValue(earlierKey)) {
        auto earlier = defaults.stringForKey(earlierKey);
        // A value already under the current key wins. The copy is made before the earlier key is
        // removed, so the frame is not lost on the way.
        if (earlier && !defaults.hasStoredValue(key)) defaults.set(key, *earlier);
        defaults.removeObject(earlierKey);
    }
    return defaults.stringForKey(key);
}

std::optional<FrameRect> WindowFrame::parse(const std::string& text)
{
    std::istringstream words(text);
    std::vector<long> values;
    std::string word;
    while (words >> word) {
        long value = 0;
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // from_chars stops at the first character it cannot use, so the end is checked too: "12px"
        // and "1.5" are refused rather than read as 12 and 1.
        if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
        if (value < -coordinateLimit || value > coordinateLimit) return std::nullopt;
        values.push_back(value);
    }
    if (values.size() != 4 || values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return FrameRect{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                     static_cast<int>(values[3])};
}

std::string WindowFrame::format(const FrameRect& frame)
{
    return std::to_string(frame.x) + " " + std::to_string(frame.y) + " " + std::to_string(frame.width) + " " +
           std::to_string(frame.height);
}

std::optional<FrameRect> WindowFrame::restore(const FrameRect& saved, const std::vector<FrameRect>& workAreas)
{
    for (const auto& area : workAreas) {
        // The first work area in the list that the frame touches is used, even if a later one
        // holds more of it.
        if (area.width <= 0 || area.height <= 0 || !intersects(saved, area)) continue;
        FrameRect frame = saved;
        // The minimum wins over a narrow work area: a saved width of 900 on an area 700 wide gives
        // 760, not 700.
        frame.width = std::min(std::max(frame.width, minimumWidth), std::max(area.width, minimumWidth));
        frame.height = std::min(std::max(frame.height, minimumHeight), std::max(area.height, minimumHeight));
        // Keep the whole window on that work area where it fits.
        frame.x = std::clamp(frame.x, area.x, std::max(area.x, area.x + area.width - frame.width));
        // std::clamp needs its upper bound to be no lower than its lower one. A 540-high frame on
        // a 500-high area at y 0 would give -40; the inner max raises that to 0, and the window
        // starts at the area's top.
        frame.y = std::clamp(frame.y, area.y, std::max(area.y, area.y + area.height - frame.height));
        return frame;
    }
    return std::nullopt;
}

} // namespace corvalune::app
