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
        recent_[turns_++ % remembered] = took;
        const auto last = recent_.begin() + static_cast<std::ptrdiff_t>(std::min(turns_, remembered));
        const double work = took - *std::min_element(recent_.begin(), last);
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
