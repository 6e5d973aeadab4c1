// The brand's drawn pieces as pixels: the badge's gradient runs pink to blue across its circle, the
// progress dots take the widths of their row, and a page header draws its tint.
#include "Corvalune/window/BrandBadge.hpp"
#include "Corvalune/window/PressableButton.hpp"
#include "Corvalune/window/ProgressDots.hpp"

#include "GtkWorld.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

// These tests draw real widgets into memory images and check single pixels or the extent of what
// was drawn. Each one puts a widget in a TestWindow, calls render() once it is shown, and reads
// the result through pixelAt(), with coordinates counted from the widget's own top left corner.
// Colour checks use wide margins because gradients, antialiasing and the symbol blend into the
// samples. The button test renders the same widget released and pressed and compares the two
// images.
struct Pixel {
    int red, green, blue, alpha;
};

Pixel pixelAt(const Cairo::RefPtr<Cairo::ImageSurface>& image, int x, int y)
{
    // ARGB32 stores each pixel as a native 32-bit word, so on a little-endian machine the bytes
    // run blue, green, red, alpha. Rows are stride bytes apart, which can be more than width * 4.
    // The colours are premultiplied, so a faint pixel also has low red, green and blue.
    const unsigned char* p = image->get_data() + y * image->get_stride() + x * 4;
    return Pixel{p[2], p[1], p[0], p[3]};
}

Cairo::RefPtr<Cairo::ImageSurface> render(Gtk::Widget& widget)
{
    // The allocation is read just below, so layout must have finished first; the widget has to be
    // in a shown window already.
    test::waitFrames(widget);
    auto image =
        Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(), widget.get_allocated_height());
    auto cr = Cairo::Context::create(image);
    gtk_widget_draw(widget.gobj(), cr->cobj());
    // Cairo may hold back drawing, so the surface is flushed before pixelAt() reads its memory
    // directly.
    image->flush();
    return image;
}

TEST(BrandBadge, GradientRunsPinkVioletBlue)
{
    test::TestWindow window(200, 200);
    auto* badge = Gtk::manage(new BrandBadge("music.note", 64));
    // Start alignment keeps the badge at its natural size. Filling the 200 by 200 window would
    // move the circle away from the points sampled below.
    badge->set_halign(Gtk::ALIGN_START);
    badge->set_valign(Gtk::ALIGN_START);
    window.showView(badge);
    auto image = render(*badge);
    const int cx = badge->get_allocated_width() / 2;
    // The circle starts below the room left for the shadow's blur, and its centre is one radius,
    // 32, further down.
    const int cy = static_cast<int>(BrandBadge::shadowBlur) + 32;
    // 28 of the 32 pixels of radius keeps the sample inside the circle, clear of its blended edge.
    // That is 4 of 64 pixels into the gradient, so the colour is close to pink but already mixed
    // with a little violet.
    const Pixel left = pixelAt(image, cx - 28, cy);
    const Pixel right = pixelAt(image, cx + 28, cy);
    const Pixel middle = pixelAt(image, cx, cy - 26); // above the symbol
    EXPECT_GT(left.red, left.blue - 10) << "pink at the leading edge";
    EXPECT_GT(left.red, 200);
    EXPECT_GT(right.blue, right.red + 40) << "blue at the trailing edge";
    EXPECT_GT(middle.blue, middle.green + 60) << "violet in the middle";
    EXPECT_GT(middle.red, middle.green);
    // The shadow below the circle is violet and faint.
    const Pixel shadow = pixelAt(image, cx, cy + 32 + 3);
    EXPECT_GT(shadow.alpha, 0);
    EXPECT_LT(shadow.alpha, 160);
}

TEST(ProgressDots, RowWidths)
{
    // The current dot is 22 wide and each other one adds 7 plus a gap of 7, so three take 22 + 2 *
    // 14 = 50. Zero dots is a case of its own, since the same sum would give 8.
    EXPECT_EQ(ProgressDots::rowWidth(3), 50);
    EXPECT_EQ(ProgressDots::rowWidth(2), 36);
    EXPECT_EQ(ProgressDots::rowWidth(1), 22);
    EXPECT_EQ(ProgressDots::rowWidth(0), 0);

    test::TestWindow window(200, 100);
    auto* dots = Gtk::manage(new ProgressDots);
    // The second argument counts from zero, so the middle dot of the three is the current one.
    dots->set(3, 1);
    window.showView(dots);
    auto image = render(*dots);
    // The row is centred in whatever width the widget gets. From here the samples hit the middle
    // of each piece: 3 in the first dot, 10 in the gap, 25 in the capsule, 39 in the next gap and
    // 46 in the last dot.
    const int x0 = (dots->get_allocated_width() - 50) / 2;
    const int y = dots->get_allocated_height() / 2;
    // 7 + 7 gap, then the 22-wide current capsule in the gradient, then a 7 gap and a faint dot.
    EXPECT_LT(pixelAt(image, x0 + 3, y).alpha, 120);
    EXPECT_GT(pixelAt(image, x0 + 3, y).alpha, 0);
    EXPECT_EQ(pixelAt(image, x0 + 10, y).alpha, 0);
    const Pixel current = pixelAt(image, x0 + 14 + 11, y);
    EXPECT_GT(current.alpha, 200);
    EXPECT_GT(current.blue, current.green);
    EXPECT_EQ(pixelAt(image, x0 + 14 + 22 + 3, y).alpha, 0);
    EXPECT_LT(pixelAt(image, x0 + 14 + 22 + 7 + 3, y).alpha, 120);
    EXPECT_GT(pixelAt(image, x0 + 14 + 22 + 7 + 3, y).alpha, 0);
}

// The box of pixels with any opacity, and the highest opacity in it.
struct Ink {
    // The bounds start inside out, so the first inked pixel sets all four. An empty image keeps
    // right at -1, which makes width() negative and fails the width check in the button test.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, maxAlpha = 0;
    // Both edges are inked pixels, hence the + 1.
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Ink inkOf(const Cairo::RefPtr<Cairo::ImageSurface>& image)
{
    Ink ink;
    for (int y = 0; y < image->get_height(); ++y)
        for (int x = 0; x < image->get_width(); ++x) {
            const int alpha = pixelAt(image, x, y).alpha;
            if (alpha == 0) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            ink.maxAlpha = std::max(ink.maxAlpha, alpha);
        }
    return ink;
}

TEST(PressableButton, LooksLikeItsLabelUntilPressed)
{
    test::TestWindow window(300, 200);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 20));
    auto* bare = Gtk::manage(new Gtk::Label("New Tab"));
    auto* button = Gtk::manage(new PressableButton);
    button->add(*Gtk::manage(new Gtk::Label("New Tab")));
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(bare), static_cast<Gtk::Widget*>(button)}) {
        w->set_halign(Gtk::ALIGN_START);
        w->set_valign(Gtk::ALIGN_START);
        row->pack_start(*w, Gtk::PACK_SHRINK);
    }
    window.showView(row);
    auto label = render(*bare);
    auto released = render(*button);
    // The comparison loop uses the label's bounds for both images, so unequal sizes must end the
    // test here.
    ASSERT_EQ(label->get_width(), released->get_width());
    ASSERT_EQ(label->get_height(), released->get_height());
    int differing = 0;
    for (int y = 0; y < label->get_height(); ++y)
        for (int x = 0; x < label->get_width(); ++x) {
            const Pixel a = pixelAt(label, x, y), b = pixelAt(released, x, y);
            if (a.red != b.red || a.green != b.green || a.blue != b.blue || a.alpha != b.alpha) ++differing;
        }
    EXPECT_EQ(differing, 0) << "an unpressed button draws exactly its label";

    // Held down (animations are off here, so it is at rest at once): 86 % of the size, about the centre,
    // at 65 % opacity.
    button->set_state_flags(Gtk::STATE_FLAG_ACTIVE, false);
    EXPECT_EQ(button->spring().scale(), PressSpring::pressedScale);
    auto pressed = render(*button);
    // The images have the size of the button's allocation, so the shrinking is measured on the ink
    // within them.
    const Ink before = inkOf(released), after = inkOf(pressed);
    ASSERT_GT(before.width(), 10);
    EXPECT_NEAR(after.width(), before.width() * 0.86, 2.5);
    EXPECT_NEAR(after.height(), before.height() * 0.86, 2.5);
    // Scaling about a centre c moves x to 0.86 * x + 0.14 * c. With a button 60 wide and ink
    // centred at 20, that is 17.2 + 4.2 = 21.4.
    EXPECT_NEAR((after.left + after.right) / 2.0,
                (before.left + before.right) / 2.0 * 0.86 + button->get_allocated_width() / 2.0 * 0.14, 1.5);
    EXPECT_NEAR(after.maxAlpha, before.maxAlpha * 0.65, 6);
    button->unset_state_flags(Gtk::STATE_FLAG_ACTIVE);
    EXPECT_EQ(button->spring().scale(), 1.0);
}

} // namespace
} // namespace corvalune::app
