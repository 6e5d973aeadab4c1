/*
 * Writes a text description of one attached pane to a file at a fixed interval. attach() records
 * the pane and starts a single shared timer, whose ticks call writeDump(), which puts the text
 * from describe() in place through writeFileAtomically(). The pane is held as a plain pointer, so
 * it must be detached before it is destroyed.
 */
#include "Corvalune/terminal/TerminalDebugDump.hpp"

#include "Corvalune/terminal/TerminalPane.hpp"
#include "Corvalune/terminal/VteTerminalView.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/TestSwitch.hpp"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvalune::app {

namespace {

TerminalPane* attached = nullptr;
sigc::connection timer;

std::string dumpPath() { return TestSwitch::value("CORVALUNE_TERMINAL_DUMP").value_or(""); }

void writeDump()
{
    // The timer keeps running after a detach, so a tick without a pane simply does nothing.
    if (!attached) return;
    std::string path = dumpPath();
    std::string text = TerminalDebugDump::describe(*attached);
    writeFileAtomically(path, text, 0600);
}

// Where a widget lies on the screen, in root pixels: x y width height; "-" while it is not shown.
std::string rootRect(Gtk::Widget& widget)
{
    auto window = widget.get_window();
    if (!widget.get_mapped() || !window) return "-";
    int ox = 0, oy = 0;
    window->get_origin(ox, oy);
    auto a = widget.get_allocation();
    int x = a.get_x(), y = a.get_y();
    // A widget with its own window already has its position in the window's origin. One without
    // draws on its parent's window, so its offset counts: origin 100, 50 and allocation 6, 6 give
    // 106 56.
    if (widget.get_has_window()) x = y = 0;
    std::ostringstream s;
    s << ox + x << " " << oy + y << " " << a.get_width() << " " << a.get_height();
    return s.str();
}

} // namespace

void TerminalDebugDump::attach(TerminalPane& pane)
{
    if (dumpPath().empty()) return;
    attached = &pane;
    // A later attach only replaces the pointer and leaves the one timer in charge.
    if (!timer.connected()) {
        timer = Glib::signal_timeout().connect(
            [] {
                writeDump();
                return true;
            },
            200);
    }
}

void TerminalDebugDump::detach(TerminalPane& pane)
{
    // A pane that was already replaced must not switch off the dump of its successor.
    if (attached == &pane) attached = nullptr;
}

std::string TerminalDebugDump::describe(TerminalPane& pane)
{
    std::ostringstream s;
    auto& strip = pane.strip();
    const auto& tabs = strip.tabs();
    s << "pane " << (pane.get_mapped() ? "shown" : "hidden") << "\n";
    s << "tabs " << tabs.size() << "\n";
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        s << "tab " << i << " " << tabs[i]->session()->id.string() << " "
          << (tabs[i]->state().isCurrent ? "current" : "-") << " " << rootRect(*tabs[i]) << "\n";
    }
    s << "strip " << rootRect(strip.viewport()) << "\n";
    s << "flash " << (pane.flash() ? pane.flash()->string() : "-") << "\n";
    auto view = pane.container().terminal();
    s << "area " << rootRect(pane.container()) << "\n";
    s << "lost " << (pane.lostConnectionLabel().get_mapped() ? "yes" : "no") << "\n";
    if (view) {
        s << "focus " << (gtk_widget_has_focus(view->widget()) ? "yes" : "no") << "\n";
        // The screen's text can span many lines, so it comes last, after the one-line entries.
        s << "text\n" << view->visibleText();
    }
    return s.str();
}

} // namespace corvalune::app
