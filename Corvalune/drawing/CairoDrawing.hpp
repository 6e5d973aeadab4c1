#pragma once
// Small Cairo path and paint helpers shared by the views that draw themselves.

#include "Corvalune/drawing/Color.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace corvalune::app {

// Adds a closed rounded rectangle as a new sub-path; `r` is the corner radius, kept between 0 and half the
// shorter side so that a thin or shrinking shape never draws crossed corners.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// Sets the source to the colour, its alpha included.
void setSource(cairo_t* cr, const Rgb& colour);

// A single line of plain text (never markup) in a Pango font description, cut with an ellipsis at its end
// to fit `width`; `features` are OpenType features such as "tnum" (digits of equal width). The caller
// unrefs it.
PangoLayout* textLayout(cairo_t* cr, const std::string& text, const char* font, double width,
                        const char* features = nullptr);
// A centred paragraph of plain text (never markup) wrapped to `width`; with `lines` > 0 it stops after that
// many lines, the last cut with an ellipsis. The caller unrefs it.
PangoLayout* centredParagraph(cairo_t* cr, const std::string& text, const char* font, double width, int lines = 0);
// A single centred line of plain text, cut with an ellipsis at its end. The caller unrefs it.
PangoLayout* centredLine(cairo_t* cr, const std::string& text, const char* font, double width);
// A laid-out text's height in pixels.
double pixelHeight(PangoLayout* layout);
// The width of a line of text as drawn, uncut.
double textWidth(cairo_t* cr, const std::string& text, const char* font, const char* features = nullptr);
// Draws a line of text from x, centred vertically on midY, cut to width; the colour's alpha is replaced.
void showText(cairo_t* cr, const std::string& text, const char* font, double x, double midY, double width,
              const Rgb& colour, double alpha, const char* features = nullptr);

} // namespace corvalune::app
