#pragma once
// A key press as the terminal's shortcuts see it: the key (a GDK key value, lower-cased) and which of
// Control, Shift, Alt and Super were down. Caps Lock, Num Lock and AltGr are not part of it.

#include <cstdint>

typedef struct _GdkEventKey GdkEventKey;

namespace corvalune::app {

struct KeyChord {
    std::uint32_t keyval = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;

    static KeyChord fromEvent(const GdkEventKey* event);

    bool isTab() const;
    // Of Control, Alt and Super exactly Control is down (Shift is not compared).
    bool controlOnly() const { return control && !alt && !super; }
};

} // namespace corvalune::app
