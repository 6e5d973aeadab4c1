#include "Corvalune/lyrics/LyricsPart.hpp"

#include "Corvalune/lyrics/LyricsView.hpp"

namespace corvalune::app {

void LyricsPart::draw(cairo_t* cr, const Frame& frame)
{
    LyricsView{media_.loadedLyrics}.draw(cr, frame.rect);
}

} // namespace corvalune::app
