#include "Corvalune/terminal/FeedPacer.hpp"

#include <algorithm>

namespace corvalune::app {

void FeedPacer::fed(std::size_t bytes, double now)
{
    if (bytes == 0) return;
    if (outstanding_ == 0) fedAt_ = now;
    outstanding_ += bytes;
}

bool FeedPacer::caughtUp(double now)
{
    if (outstanding_ == 0) return false;
    // Only a full slice tells how long a full slice takes; a short feed (an echo) says nothing.
    if (outstanding_ >= slice_) {
        const double took = now - fedAt_;
        floor_ = floor_ < 0 ? took : std::min(took, floor_);
        const double work = took - floor_;
        if (work < quick) {
            slice_ = std::min(largest, slice_ * 2);
        } else if (work > slow) {
            slice_ = std::max(smallest, slice_ / 2);
        }
    }
    outstanding_ = 0;
    return true;
}

bool FeedPacer::gaveUp()
{
    if (outstanding_ == 0) return false;
    outstanding_ = 0;
    return true;
}

} // namespace corvalune::app
