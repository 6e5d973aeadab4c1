// The terminal's shortcuts, seen by the key-down monitor of its window before the view.
#include "Corvalune/terminal/TerminalSessions.hpp"

#include <algorithm>

namespace corvalune::app {

using TermProtocol::Kind;

bool TerminalSessions::handleKeyDown(const KeyChord& chord,
                                     const std::function<bool(TerminalView*)>& inCurrentKeyWindow)
{
    if (!inCurrentKeyWindow) return false;
    auto tab = current();
    if (!tab) {
        // No tab (the daemon went away with them): Ctrl+Shift+T and Ctrl+Shift+W open one, as they do
        // when the last tab closes.
        if (!inCurrentKeyWindow(nullptr)) return false;
        if (!chord.controlOnly() || !chord.shift || (chord.keyval != 't' && chord.keyval != 'w')) return false;
        newSession(Uuid::random(), true);
        focusSoon();
        return true;
    }
    if (!inCurrentKeyWindow(tab->view.get())) return false;
    c_.focus->isEngaged = true;
    return handleShortcut(chord, *tab->view);
}

bool TerminalSessions::handleShortcut(const KeyChord& chord, TerminalView& view)
{
    if (chord.isTab() && chord.controlOnly()) {
        step(chord.shift ? -1 : +1);
        return true;
    }
    if (!chord.controlOnly()) return false;

    // Ctrl+Shift+letter: Ctrl+letter alone belongs to the shell.
    if (chord.shift) {
        switch (chord.keyval) {
        case 'c': view.copySelection(); return true;
        case 'v': view.paste(); return true;
        case 'a': view.selectAll(); return true;
        case 'k':
            view.clearScrollback();
            if (auto tab = current()) c_.client->send(Frame(Kind::input, tab->id, Bytes{0x0C}));
            return true;
        case 't':
            newSession(Uuid::random(), true);
            focusSoon();
            return true;
        case 'w':
            if (auto tab = current()) close(tab->id);
            if (sessions.get().empty()) newSession(Uuid::random(), true);
            focusSoon();
            return true;
        default: break;
        }
    }
    // Font size: Ctrl with "=" or "+" (Shift allowed), "-" and "0". Steps start from the size in use,
    // so a stored size outside 9…24 moves at the first press.
    double size = std::min(24.0, std::max(9.0, preferences.fontSize.get()));
    switch (chord.keyval) {
    case '=':
    case '+': preferences.fontSize = std::min(24.0, size + 1); return true;
    case '-': preferences.fontSize = std::max(9.0, size - 1); return true;
    case '0': preferences.fontSize = 12.0; return true;
    default: return false;
    }
}

void TerminalSessions::step(int delta)
{
    auto tab = current();
    if (!tab) return;
    auto index = indexOf(tab->id);
    if (!index) return;
    auto n = static_cast<long>(sessions.get().size());
    if (n == 0) return;
    long next = ((static_cast<long>(*index) + delta) % n + n) % n;
    select(static_cast<std::size_t>(next));
    focusSoon();
}

} // namespace corvalune::app
