/*
 * Paints the player pane from the media's snapshot as it is at each draw.
 */
#include "Corvalune/extras/NowPlayingPart.hpp"

#include "Corvalune/base/AppAccentColor.hpp"
#include "Corvalune/extras/MusicPanes.hpp"

namespace corvalune::app {

void NowPlayingPart::draw(cairo_t* cr, const Frame& frame)
{
    NowPlayingView{media_.snapshot, AppAccentColor::fallback}.draw(cr, frame.rect);
}

} // namespace corvalune::app
