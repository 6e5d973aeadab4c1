// The artwork square drawn on an image surface: a picture covers it with its aspect kept.
#include "Corvalune/music/lyrics/ArtworkView.hpp"

#include "support/GdkWrappers.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

// A 200 × 100 picture: green in its outer quarters, red in the middle half.
Glib::RefPtr<Gdk::Pixbuf> wideImage()
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 200, 100);
    gdk_pixbuf_fill(pixbuf, 0x00ff00ff);
    GdkPixbuf* middle = gdk_pixbuf_new_subpixbuf(pixbuf, 50, 0, 100, 100);
    gdk_pixbuf_fill(middle, 0xff0000ff);
    g_object_unref(middle);
    return Glib::wrap(pixbuf);
}

TEST(ArtworkViewFill, AWidePictureCoversTheSquareAndLosesItsSides)
{
    EXPECT_DOUBLE_EQ(ArtworkView::fillScale(72, 200, 100), 0.72);
    EXPECT_DOUBLE_EQ(ArtworkView::fillScale(72, 50, 300), 1.44);
    EXPECT_DOUBLE_EQ(ArtworkView::noteSize(72), 25.92);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 72, 72);
    cairo_t* cr = cairo_create(surface);
    ArtworkView{wideImage(), 72, 11, {1, 1, 1, 1}}.draw(cr, 0, 0);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto pixel = [&](int x, int y) { return data + y * stride + x * 4; }; // B, G, R, A
    // Only the red middle of the picture shows, edge to edge (away from the rounded corners and the edge).
    for (int x : {3, 20, 36, 52, 68}) {
        const unsigned char* p = pixel(x, 36);
        EXPECT_EQ(p[3], 255) << x;
        EXPECT_GT(p[2], 200) << x;
        EXPECT_LT(p[1], 60) << x;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace
} // namespace corvalune::app
