/*
 * Builds paths and text layouts on a Cairo context for views that paint by hand. The layout makers
 * hand a new Pango layout to the caller, while textWidth and showText make one, use it and release
 * it themselves. centredLine, textWidth and showText all go through textLayout, so a change to its
 * font, ellipsis or single-line setup reaches them too. roundedRect only adds to the path, and the
 * caller still has to fill or stroke it.
 */
#include "Corvalune/drawing/CairoDrawing.hpp"

#include <algorithm>
#include <numbers>

namespace corvalune::app {

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    constexpr double pi = std::numbers::pi;
    // The outer max comes last so that a negative width or height gives radius 0: w 10, h 4, r 5
    // gives 2, while w -3 gives 0.
    r = std::max(0.0, std::min(r, std::min(w, h) / 2));
    // Without this, cairo_arc would draw a line from the current point to the first corner.
    cairo_new_sub_path(cr);
    // The corners run clockwise from the top right, and cairo_arc itself adds the straight edges
    // by joining each arc to the point before it.
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void setSource(cairo_t* cr, const Rgb& colour)
{
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
}

PangoLayout* textLayout(cairo_t* cr, const std::string& text, const char* font, double width, const char* features)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    // The layout has taken its own copy of the description.
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), -1);
    // Line breaks in the text are shown as glyphs instead of starting another line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // Pango counts 1024 units to the pixel and reads a negative width as no limit, so a negative
    // width becomes 0 here.
    pango_layout_set_width(layout, static_cast<int>(std::max(0.0, width) * PANGO_SCALE));
    if (features) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_font_features_new(features));
        pango_layout_set_attributes(layout, attributes);
        // The layout holds its own reference to the list, and the list owns the attribute.
        pango_attr_list_unref(attributes);
    }
    return layout;
}

PangoLayout* centredParagraph(cairo_t* cr, const std::string& text, const char* font, double width, int lines)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    // Breaks between words, and inside a word only when it is too long for a line.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    if (lines > 0) {
        // A negative height is a number of lines for each paragraph, not a measure: -2 keeps two.
        pango_layout_set_height(layout, -lines);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    return layout;
}

PangoLayout* centredLine(cairo_t* cr, const std::string& text, const char* font, double width)
{
    PangoLayout* layout = textLayout(cr, text, font, std::max(1.0, width));
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    return layout;
}

double pixelHeight(PangoLayout* layout)
{
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return h;
}

double textWidth(cairo_t* cr, const std::string& text, const char* font, const char* features)
{
    // 1e6 pixels make 1,024,000,000 Pango units, which still fit an int; the next call lifts the
    // limit altogether.
    PangoLayout* layout = textLayout(cr, text, font, 1e6, features);
    pango_layout_set_width(layout, -1);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return w;
}

void showText(cairo_t* cr, const std::string& text, const char* font, double x, double midY, double width,
              const Rgb& colour, double alpha, const char* features)
{
    PangoLayout* layout = textLayout(cr, text, font, width, features);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, alpha);
    // The point is the layout's top left corner: a text 15 pixels high on midY 20 starts at 12.5.
    cairo_move_to(cr, x, midY - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

} // namespace corvalune::app
