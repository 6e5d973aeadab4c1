/*
 * Reduces a GDK key event to the plain values that shortcuts compare.
 */
#include "Corvalune/terminal/KeyChord.hpp"

#include <gdk/gdk.h>

namespace corvalune::app {

KeyChord KeyChord::fromEvent(const GdkEventKey* event)
{
    KeyChord chord;
    // Shift+A arrives as `A` and becomes `a`; the Shift flag alone keeps the difference.
    chord.keyval = gdk_keyval_to_lower(event->keyval);
    chord.control = (event->state & GDK_CONTROL_MASK) != 0;
    chord.shift = (event->state & GDK_SHIFT_MASK) != 0;
    chord.alt = (event->state & GDK_MOD1_MASK) != 0;
    chord.super = (event->state & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) != 0;
    return chord;
}

bool KeyChord::isTab() const
{
    // Shift+Tab commonly arrives as ISO_Left_Tab rather than Tab.
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
}

} // namespace corvalune::app
