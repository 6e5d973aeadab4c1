/*
 * Turns a media key event packed into two integers into a fake key press or release on the X
 * server. The upper half of data1 picks the key and flags pick the direction; the event then goes
 * out over a display connection opened and closed for it alone. Without a display, the XTest
 * extension or a key for the symbol, nothing is sent.
 */
#include "Corvalune/music/media/MediaKeySink.hpp"

#include "Corvalune/music/media/MediaLog.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace corvalune::app {

namespace {
class XTestSink final : public MediaKeySink {
public:
    void post(std::uint32_t flags, std::uint32_t data1) override
    {
        KeySym symbol = NoSymbol;
        switch (data1 >> 16) {
        case 16: symbol = XF86XK_AudioPlay; break;
        case 17: symbol = XF86XK_AudioNext; break;
        case 18: symbol = XF86XK_AudioPrev; break;
        default: return;
        }
        // Bits 8 to 11 of flags hold the direction: 0xA00 is a press, and another value there,
        // such as 0xB00, is sent as a release.
        const bool press = (flags & 0xF00) == 0xA00;
        // Keys are sent through the X server; a Wayland session without Xwayland has none to send them to.
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            if (!saidUnavailable_) mediaLog(LogLevel::info, "Media keys: not available without an X display");
            saidUnavailable_ = true;
            return;
        }
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
            KeyCode code = XKeysymToKeycode(display, symbol);
            if (code != 0) {
                XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
                XSync(display, False);
            }
        }
        XCloseDisplay(display);
    }

private:
    bool saidUnavailable_ = false;
};
} // namespace

std::shared_ptr<MediaKeySink> MediaKeySink::xtest() { return std::make_shared<XTestSink>(); }

} // namespace corvalune::app
