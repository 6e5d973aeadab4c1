#pragma once
// The bytes of a Cairo image surface, for comparing two drawings.

#include <cairo.h>

#include <vector>

namespace corvalune::test {

// Copies the surface's pixels once drawing has finished, and destroys the surface.
inline std::vector<unsigned char> takePixels(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> copy(data, data + cairo_image_surface_get_stride(surface) *
                                                     cairo_image_surface_get_height(surface));
    cairo_surface_destroy(surface);
    return copy;
}

} // namespace corvalune::test
