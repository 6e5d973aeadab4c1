// The XTest media-key sink under a real X server: a client grabbing the audio key on the root window sees
// one press and one release per posted key.

#include "Corvalune/music/media/MediaKeySink.hpp"

// gtest before Xlib: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace corvalune::app {
namespace {

TEST(XTestMediaKeys, GrabberSeesPressAndRelease)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs an X server";
    struct Case {
        std::uint32_t code;
        KeySym symbol;
    };
    const Case cases[] = {{16, XF86XK_AudioPlay}, {17, XF86XK_AudioNext}, {18, XF86XK_AudioPrev}};
    auto sink = MediaKeySink::xtest();
    for (const auto& c : cases) {
        const KeyCode keycode = XKeysymToKeycode(display, c.symbol);
        ASSERT_NE(keycode, 0);
        Window root = DefaultRootWindow(display);
        XGrabKey(display, keycode, AnyModifier, root, True, GrabModeAsync, GrabModeAsync);
        XSync(display, False);

        sink->post(0xA00, (c.code << 16) | 0xA00);
        sink->post(0xB00, (c.code << 16) | 0xB00);

        int presses = 0, releases = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((presses < 1 || releases < 1) && std::chrono::steady_clock::now() < deadline) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == KeyPress && event.xkey.keycode == keycode) ++presses;
                if (event.type == KeyRelease && event.xkey.keycode == keycode) ++releases;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(presses, 1) << c.code;
        EXPECT_EQ(releases, 1) << c.code;
        XUngrabKey(display, keycode, AnyModifier, root);
        XSync(display, False);
    }
    // A code that is no media key posts nothing: with every key grabbed, the only events before a play key
    // posted after it are that play key's own.
    Window root = DefaultRootWindow(display);
    const KeyCode play = XKeysymToKeycode(display, XF86XK_AudioPlay);
    XGrabKey(display, AnyKey, AnyModifier, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    sink->post(0xA00, (99u << 16) | 0xA00);
    sink->post(0xB00, (99u << 16) | 0xB00);
    sink->post(0xA00, (16u << 16) | 0xA00);
    sink->post(0xB00, (16u << 16) | 0xB00);
    std::vector<std::pair<int, unsigned>> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress || event.type == KeyRelease) events.emplace_back(event.type, event.xkey.keycode);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(events, (std::vector<std::pair<int, unsigned>>{{KeyPress, play}, {KeyRelease, play}}));
    XUngrabKey(display, AnyKey, AnyModifier, root);
    XCloseDisplay(display);
}

} // namespace
} // namespace corvalune::app
