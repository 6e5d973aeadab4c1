#pragma once
// The lyrics pane of the open island: the loaded lyrics, or a placeholder.

#include "Corvalune/base/IslandMedia.hpp"
#include "Corvalune/base/IslandPart.hpp"

namespace corvalune::app {

class LyricsPart : public IslandPart {
public:
    // The media outlives the part.
    explicit LyricsPart(IslandMedia& media) : media_(media) {}

    void draw(cairo_t* cr, const Frame& frame) override;

private:
    IslandMedia& media_;
};

} // namespace corvalune::app
