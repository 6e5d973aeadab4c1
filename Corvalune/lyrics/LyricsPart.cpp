#include "Corvalune/lyrics/LyricsPart.hpp"

#include "Corvalune/lyrics/LoadedLyricsView.hpp"

namespace corvalune::app {

void LyricsPart::draw(cairo_t* cr, const Frame& frame)
{
    LoadedLyricsView{media_.loadedLyrics}.draw(cr, frame.rect);
}

} // namespace corvalune::app
