#pragma once
// The lyrics pane of the idle music side: the loaded lines that fit, or a placeholder. What it shows is a
// plain function; draw() paints it.

#include "Corvalune/base/NotchGeometry.hpp"

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

struct LoadedLyricsView {
    std::optional<std::vector<std::string>> lyrics;

    static constexpr double lineHeight = 18;
    static constexpr const char* placeholder = "No lyrics";

    // The lines that fit in `height`, from the first; the placeholder alone when nothing is loaded.
    static std::vector<std::string> shownLines(const std::optional<std::vector<std::string>>& lyrics, double height);
    static bool hasLines(const std::optional<std::vector<std::string>>& lyrics) { return lyrics && !lyrics->empty(); }

    void draw(cairo_t* cr, const Rect& pane) const;
};

} // namespace corvalune::app
