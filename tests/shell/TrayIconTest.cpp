// The tray icon on light and dark panels: the symbolic icon as a GTK icon theme loads it for a panel's
// colour (what StatusNotifier hosts do), and the picture the old X tray shows, tinted from the panel's
// style that the tray window tells (its text colour, or its background). Pictures of both on a light and a
// dark panel go to $CORVALUNE_SCREENSHOTS when it is set.
// Guards against: an icon in one fixed colour that vanishes on a panel of that colour.
#include "Corvalune/shell/StatusItemController.hpp"
#include "Corvalune/shell/StatusItemIcon.hpp"
#include "support/MainLoop.hpp"
#include "support/TempFolder.hpp"

#include <cairomm/context.h>
#include <gdkmm/general.h>
#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace corvalune::app {
namespace {

namespace fs = std::filesystem;
using Tint = StatusItemIcon::Tint;

struct Panel {
    const char* name;
    Tint background;
    Tint text;
};
const Panel panels[] = {{"light", {0.94, 0.94, 0.94}, {0.13, 0.13, 0.13}}, {"dark", {0.12, 0.12, 0.12}, {1, 1, 1}}};

class TrayIcon : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static Gtk::Main* main = new Gtk::Main;
        (void)main;
    }

    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under tests/support/gui-run";
        ASSERT_NE(std::getenv("CORVALUNE_SOURCE"), nullptr) << "run from ctest";
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        trayAtom = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display))).c_str(), False);
        artwork = StatusItemIcon::loadArtwork(fs::path(std::getenv("CORVALUNE_SOURCE")) / "data" / "AppIcon.png");
        ASSERT_TRUE(artwork);
    }

    void TearDown() override { stopTray(); }

    void stopTray()
    {
        if (!tray) return;
        XSetSelectionOwner(display, trayAtom, None, CurrentTime);
        XDestroyWindow(display, tray);
        XSync(display, False);
        tray = None;
    }

    // A stand-in for the X tray: a window that owns the tray selection, mapped with the panel's background,
    // carrying the panel's text colour when asked.
    void startTray(const Panel& panel, bool withColours)
    {
        auto channel = [](double v) { return static_cast<unsigned long>(v * 255); };
        const unsigned long pixel =
            channel(panel.background.red) << 16 | channel(panel.background.green) << 8 | channel(panel.background.blue);
        tray = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 24, 0, 0, pixel);
        if (withColours) {
            auto wide = [](double v) { return static_cast<long>(v * 65535); };
            long colours[12] = {};
            colours[0] = wide(panel.text.red);
            colours[1] = wide(panel.text.green);
            colours[2] = wide(panel.text.blue);
            XChangeProperty(display, tray, XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(colours), 12);
        }
        XMapWindow(display, tray);
        XSetSelectionOwner(display, trayAtom, tray, CurrentTime);
        XSync(display, False);
        ASSERT_EQ(XGetSelectionOwner(display, trayAtom), tray);
        ASSERT_TRUE(test::spinUntil([&] {
            XWindowAttributes attributes;
            XGetWindowAttributes(display, tray, &attributes);
            return attributes.map_state == IsViewable;
        }));
    }

    // The icon on a patch of the panel, four times enlarged, saved when pictures are asked for.
    static void picture(const Glib::RefPtr<Gdk::Pixbuf>& icon, const Panel& panel, const std::string& name)
    {
        const char* folder = std::getenv("CORVALUNE_SCREENSHOTS");
        if (!folder || !*folder) return;
        fs::create_directories(folder);
        const int scale = 4, pad = 6;
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, (icon->get_width() + 2 * pad) * scale,
                                                   (icon->get_height() + 2 * pad) * scale);
        auto cr = Cairo::Context::create(surface);
        cr->set_source_rgb(panel.background.red, panel.background.green, panel.background.blue);
        cr->paint();
        cr->scale(scale, scale);
        Gdk::Cairo::set_source_pixbuf(cr, icon, pad, pad);
        cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_NEAREST);
        cr->paint();
        surface->write_to_png(std::string(folder) + "/" + name + ".png");
    }

    // The average colour of the icon's fully opaque pixels, and how many there are.
    static std::pair<Tint, int> opaqueColour(const Glib::RefPtr<Gdk::Pixbuf>& icon)
    {
        Tint sum{0, 0, 0};
        int count = 0;
        const int channels = icon->get_n_channels();
        for (int y = 0; y < icon->get_height(); ++y)
            for (int x = 0; x < icon->get_width(); ++x) {
                const guint8* p = icon->get_pixels() + y * icon->get_rowstride() + x * channels;
                if (channels < 4 || p[3] < 250) continue;
                sum.red += p[0] / 255.0;
                sum.green += p[1] / 255.0;
                sum.blue += p[2] / 255.0;
                ++count;
            }
        if (count) sum = {sum.red / count, sum.green / count, sum.blue / count};
        return {sum, count};
    }

    static int alphaAt(const Glib::RefPtr<Gdk::Pixbuf>& icon, int x, int y)
    {
        if (icon->get_n_channels() < 4) return 255;
        return icon->get_pixels()[y * icon->get_rowstride() + x * icon->get_n_channels() + 3];
    }

    // The icon's pixels laid over the panel's background, as the panel shows them.
    static std::vector<std::vector<Tint>> onPanel(const Glib::RefPtr<Gdk::Pixbuf>& icon, const Panel& panel)
    {
        std::vector<std::vector<Tint>> shown(icon->get_height(), std::vector<Tint>(icon->get_width()));
        const int channels = icon->get_n_channels();
        for (int y = 0; y < icon->get_height(); ++y)
            for (int x = 0; x < icon->get_width(); ++x) {
                const guint8* p = icon->get_pixels() + y * icon->get_rowstride() + x * channels;
                const double a = channels < 4 ? 1 : p[3] / 255.0;
                shown[y][x] = {p[0] / 255.0 * a + panel.background.red * (1 - a),
                               p[1] / 255.0 * a + panel.background.green * (1 - a),
                               p[2] / 255.0 * a + panel.background.blue * (1 - a)};
            }
        return shown;
    }

    static double distance(const Tint& a, const Tint& b)
    {
        return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
    }

    static void expectNear(const Tint& a, const Tint& b)
    {
        EXPECT_NEAR(a.red, b.red, 0.02);
        EXPECT_NEAR(a.green, b.green, 0.02);
        EXPECT_NEAR(a.blue, b.blue, 0.02);
    }

    test::TempFolder runtime{"cv-tray"};
    Display* display = nullptr;
    Atom trayAtom = None;
    Window tray = None;
    StatusItemIcon::Image artwork;
};

// What StatusNotifier hosts do with the name: look it up in the item's icon folder and paint the symbolic
// icon in the panel's text colour, at the size the panel asks for. On the panel, the icon is there (its
// body in the panel's text colour, standing out from the panel) and whole: no pixel between two opaque
// neighbours shows the panel through it (the seams of an icon made of pixel-sized pieces, scaled).
TEST_F(TrayIcon, SymbolicIconTakesThePanelsColourWholeAtEverySize)
{
    const std::string name = StatusItemController::writeIcon(artwork);
    ASSERT_EQ(name.substr(name.size() - 9), "-symbolic");
    auto theme = Gtk::IconTheme::create();
    theme->set_search_path(std::vector<Glib::ustring>{StatusItemController::iconFolder().string()});
    for (const auto& panel : panels)
        for (int size : {16, StatusItemIcon::iconHeight, 22, 24, 32}) {
            SCOPED_TRACE(std::string(panel.name) + " panel, " + std::to_string(size) + " px");
            auto info = theme->lookup_icon(name, size, Gtk::ICON_LOOKUP_FORCE_SIZE);
            ASSERT_TRUE(info);
            EXPECT_TRUE(info.is_symbolic());
            bool wasSymbolic = false;
            auto fg = Gdk::RGBA();
            fg.set_rgba(panel.text.red, panel.text.green, panel.text.blue, 1);
            auto icon = info.load_symbolic(fg, Gdk::RGBA(), Gdk::RGBA(), Gdk::RGBA(), wasSymbolic);
            ASSERT_TRUE(icon);
            EXPECT_TRUE(wasSymbolic);
            ASSERT_EQ(icon->get_height(), size);
            auto [colour, opaque] = opaqueColour(icon);
            // Most of the mark is solid body.
            EXPECT_GT(opaque, size * size / 3);
            expectNear(colour, panel.text);
            // On the panel: the body's pixels are the text colour, far from the panel's background.
            const auto shown = onPanel(icon, panel);
            int standingOut = 0, seams = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < icon->get_width(); ++x) {
                    if (distance(shown[y][x], panel.background) > 0.5) ++standingOut;
                    auto opaqueAt = [&](int px, int py) {
                        return px >= 0 && py >= 0 && px < icon->get_width() && py < size &&
                               alphaAt(icon, px, py) >= 250;
                    };
                    if (alphaAt(icon, x, y) < 250 &&
                        ((opaqueAt(x, y - 1) && opaqueAt(x, y + 1)) || (opaqueAt(x - 1, y) && opaqueAt(x + 1, y))))
                        ++seams;
                }
            EXPECT_GE(standingOut, opaque);
            EXPECT_EQ(seams, 0);
            if (size == 22) picture(icon, panel, std::string("tray-icon-symbolic-on-") + panel.name + "-panel");
        }
}

// The old tray's fallback takes "<name>-panel" from the icon theme: light on a dark panel, dark on a light
// one, and the tray's own text colour when it gives one.
TEST_F(TrayIcon, OldTrayPictureSuitsThePanel)
{
    struct Case {
        const Panel& panel;
        bool withColours;
        Tint expected;
    };
    const Tint custom{0.2, 0.6, 0.9};
    const Panel tinted{"custom", {0.94, 0.94, 0.94}, custom};
    const Case cases[] = {
        {panels[0], false, StatusItemIcon::dark},
        {panels[1], false, StatusItemIcon::light},
        {panels[0], true, panels[0].text},
        {tinted, true, custom},
    };
    EXPECT_FALSE(StatusItemController::panelStyle().foreground) << "no tray yet";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.panel.name) + (c.withColours ? " with colours" : ""));
        startTray(c.panel, c.withColours);
        const std::string name = StatusItemController::writeIcon(artwork);
        const fs::path file = StatusItemController::iconFolder() / (name + "-panel.png");
        ASSERT_TRUE(fs::exists(file));
        auto icon = Gdk::Pixbuf::create_from_file(file.string());
        auto [colour, opaque] = opaqueColour(icon);
        EXPECT_GT(opaque, 20);
        expectNear(colour, c.expected);
        if (!c.withColours) picture(icon, c.panel, std::string("tray-icon-old-tray-on-") + c.panel.name + "-panel");
        stopTray();
    }
}

} // namespace
} // namespace corvalune::app
