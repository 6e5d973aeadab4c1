// Rounded rectangles: a corner radius beyond half the shorter side, or below zero, is kept in range, so a
// thin shape never draws crossed corners.
#include "Corvalune/drawing/CairoDrawing.hpp"

#include "SurfacePixels.hpp"

#include <gtest/gtest.h>

#include <cairo.h>

#include <vector>

namespace corvalune::app {
namespace {

std::vector<unsigned char> filled(double w, double h, double r)
{
    constexpr int side = 48;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
    cairo_t* cr = cairo_create(surface);
    roundedRect(cr, 4, 4, w, h, r);
    cairo_fill(cr);
    cairo_destroy(cr);
    return test::takePixels(surface);
}

struct RadiusRow {
    double w, h, r, drawnAs;
};

TEST(CairoDrawing, RoundedRectKeepsTheRadiusInRange)
{
    const RadiusRow rows[] = {
        {30, 10, 20, 5}, // wider than tall: half the height
        {8, 36, 9, 4}, // taller than wide: half the width
        {30, 10, -3, 0}, // below zero: square corners
        {30, 10, 3, 3}, // in range: as given
    };
    for (const auto& row : rows) EXPECT_EQ(filled(row.w, row.h, row.r), filled(row.w, row.h, row.drawnAs)) << row.r;
    EXPECT_NE(filled(30, 10, 5), filled(30, 10, 0));
}

} // namespace
} // namespace corvalune::app
