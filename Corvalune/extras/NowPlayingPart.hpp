#pragma once
// The player pane of the open island: the artwork, title and artist of what plays.

#include "Corvalune/base/IslandMedia.hpp"
#include "Corvalune/base/IslandPart.hpp"

namespace corvalune::app {

class NowPlayingPart : public IslandPart {
public:
    // The media outlives the part.
    explicit NowPlayingPart(IslandMedia& media) : media_(media) {}

    void draw(cairo_t* cr, const Frame& frame) override;

private:
    IslandMedia& media_;
};

} // namespace corvalune::app
