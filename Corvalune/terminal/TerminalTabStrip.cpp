/*
 * Keeps a row of tab widgets in step with a session list, divides the offered width among them and
 * scrolls the row when they no longer fit. A change of the list schedules a rebuild, while a
 * change of the current session refreshes the existing views at once. Rebuilds and width changes
 * go through layoutTabs, which sets the scrolling state and the tab width in whole pixels that
 * showCurrent and wheel rely on. The arithmetic for widths and offsets sits in static functions
 * that touch no widget.
 */
#include "Corvalune/terminal/TerminalTabStrip.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"

#include "Corvalune/drawing/SymbolImage.hpp"
#include "Corvalune/terminal/TerminalFocus.hpp"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>

#include <cmath>

namespace corvalune::app {

TerminalTabStrip::TabWidth TerminalTabStrip::tabWidth(double available, std::size_t count)
{
    // No tabs count as one, which avoids a division by zero.
    double n = static_cast<double>(std::max<std::size_t>(count, 1));
    // There is one gap fewer than tabs. With 500 available, 3 tabs get (500 - 8) / 3 = 164 each; 6
    // would get (500 - 20) / 6 = 80, which is under the minimum, so they get 96 and the row
    // scrolls.
    double w = std::min(maxTabWidth, (available - tabSpacing * (n - 1)) / n);
    if (w < minTabWidth) return {minTabWidth, true};
    return {w, false};
}

double TerminalTabStrip::offsetShowing(double offset, double page, std::size_t index, double width)
{
    const double start = static_cast<double>(index) * (width + tabSpacing);
    const double end = start + width;
    // A tab wider than the page cannot show whole, so its left edge wins. Testing this first also
    // keeps such a tab from flipping between its two edges on repeated calls.
    if (start < offset || width > page) return start;
    // Moves just far enough to align the right edges: at width 96, tab 5 spans 500 to 596, so a
    // page of 400 at offset 0 moves to 196.
    if (end > offset + page) return end - page;
    return offset;
}

double TerminalTabStrip::wheelShift(GdkScrollDirection direction, double deltaX, double deltaY)
{
    switch (direction) {
    case GDK_SCROLL_UP:
    case GDK_SCROLL_LEFT: return -wheelStep;
    case GDK_SCROLL_DOWN:
    case GDK_SCROLL_RIGHT: return wheelStep;
    // The larger movement wins and is not added to the other, so a slanted touchpad stroke counts
    // once; a tie takes deltaX. Deltas of -0.5 and 0.25 give -24.
    case GDK_SCROLL_SMOOTH: return (std::abs(deltaX) >= std::abs(deltaY) ? deltaX : deltaY) * wheelStep;
    default: return 0;
    }
}

TerminalTabStrip::TerminalTabStrip(const Rgb& accent, TerminalSessions& sessions)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6), accent_(accent), sessions_(sessions), newTab_(*this)
{
    set_name("terminal-tab-strip");
    set_size_request(-1, static_cast<int>(height));
    // Scrollable without scroll bars; the row only overflows when the tabs sit at their smallest.
    scroller_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    scroller_.set_hexpand(true);
    scroller_.set_shadow_type(Gtk::SHADOW_NONE);
    row_.set_valign(Gtk::ALIGN_CENTER);
    row_.set_halign(Gtk::ALIGN_START);
    scroller_.add(row_);
    pack_start(scroller_, true, true);
    scroller_.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    // The false connects the handler ahead of the scrolled window's own, so returning true from
    // wheel keeps GTK from scrolling a second time.
    scroller_.signal_scroll_event().connect(sigc::mem_fun(*this, &TerminalTabStrip::wheel), false);
    // The row's width changes after a tab is added or resized: the current tab is brought into view then.
    scroller_.get_hadjustment()->signal_changed().connect([this] { showCurrent(); });
    newTab_.set_valign(Gtk::ALIGN_CENTER);
    pack_start(newTab_, false, false);
    scroller_.signal_size_allocate().connect([this](Gtk::Allocation& a) {
        // Setting tab widths can cause another allocation of the same width; stopping here ends
        // that cycle.
        if (a.get_width() == offered_) return;
        offered_ = a.get_width();
        // Sizes change outside of this allocation pass, or GTK would lay out again from inside it.
        relayout_.disconnect();
        // Replaces any relayout still waiting, so a burst of resizes ends in a single layout with
        // the last width.
        relayout_ = Glib::signal_idle().connect([this] {
            layoutTabs();
            return false;
        });
    });
    // Rebuilt on the next turn: the change may come from inside a tab's own handler (its close button).
    observers_.push_back(sessions_.sessions.changed().connect([this](const auto&) {
        // Several changes within one turn share one rebuild, which reads the list when it runs and
        // so sees them all.
        if (pendingRebuild_.connected()) return;
        pendingRebuild_ = Glib::signal_idle().connect([this] {
            rebuild();
            return false;
        });
    }));
    // This may run at once because it only updates existing views and frees none. If the new
    // current session has no view yet, the pending rebuild brings it into sight.
    observers_.push_back(sessions_.currentID.changed().connect([this](const auto&) { refreshCurrent(); }));
    rebuild();
}

TerminalTabStrip::~TerminalTabStrip()
{
    // The idle callbacks and observers are lambdas holding a plain this, which sigc does not
    // track; left connected, they could run on a destroyed strip.
    relayout_.disconnect();
    pendingRebuild_.disconnect();
    for (auto& c : observers_) c.disconnect();
}

// Tabs are views of the model's list: one per tab, in tab order, rebuilt whenever the list changes;
// a tab still in the list keeps its view (and its hover state).
void TerminalTabStrip::rebuild()
{
    const auto& list = sessions_.sessions.get();
    auto current = sessions_.current();
    // Collects the views in list order while tabs_ still holds the old set, since both are needed
    // to tell kept views from dropped ones.
    std::vector<TerminalTab*> next;
    for (std::size_t i = 0; i < list.size(); ++i) {
        TerminalTab* view = nullptr;
        for (auto* t : tabs_)
            if (t->session() == list[i]) view = t;
        bool isCurrent = current && current->id == list[i]->id;
        if (view) {
            view->update(i, isCurrent);
        } else {
            view = Gtk::manage(new TerminalTab(sessions_, list[i], i, isCurrent, true, accent_));
        }
        next.push_back(view);
    }
    // From here until tabs_ is replaced below, it may hold pointers to freed views, so nothing in
    // between may use it.
    for (auto* t : tabs_)
        if (std::find(next.begin(), next.end(), t) == next.end()) row_.remove(*t); // managed: freed here
    for (auto* t : next) {
        // A kept view already sits in the row; only a new one has no parent.
        if (!t->get_parent()) row_.pack_start(*t, false, false);
        t->show();
    }
    // New views were packed at the end and kept ones may have moved in the list, so each is put at
    // its index.
    for (std::size_t i = 0; i < next.size(); ++i) row_.reorder_child(*next[i], static_cast<int>(i));
    tabs_ = std::move(next);
    // The number of tabs decides their width, so every rebuild needs a new layout.
    layoutTabs();
}

void TerminalTabStrip::setAccent(const Rgb& accent)
{
    accent_ = accent;
    for (auto* t : tabs_) t->setAccent(accent);
}

void TerminalTabStrip::refreshCurrent()
{
    auto current = sessions_.current();
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        tabs_[i]->update(i, current && current->id == tabs_[i]->session()->id);
    showCurrent();
}

void TerminalTabStrip::showCurrent()
{
    auto current = sessions_.current();
    // The width is 0 until the first layout, and without it no tab position can be worked out.
    if (!current || tabPixels_ <= 0) return;
    auto adjustment = scroller_.get_hadjustment();
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->session()->id != current->id) continue;
        const double page = adjustment->get_page_size();
        if (page <= 0) return;
        const double offset = offsetShowing(adjustment->get_value(), page, i, tabPixels_);
        if (offset != adjustment->get_value()) adjustment->set_value(offset);
        return;
    }
}

bool TerminalTabStrip::wheel(GdkEventScroll* event)
{
    // Tabs that fit leave nothing to scroll, so the event is left for other handlers.
    if (!scrolls_) return false;
    double dx = 0, dy = 0;
    if (event->direction == GDK_SCROLL_SMOOTH)
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    const double shift = wheelShift(event->direction, dx, dy);
    if (shift == 0) return false;
    auto adjustment = scroller_.get_hadjustment();
    adjustment->set_value(adjustment->get_value() + shift); // the adjustment keeps it inside the row
    return true;
}

void TerminalTabStrip::layoutTabs()
{
    // Until the first size allocation is noted, offered_ is 0 and the scroller's own width stands
    // in.
    double available = offered_ > 0 ? offered_ : scroller_.get_allocated_width();
    TabWidth rule = tabWidth(available, tabs_.size());
    scrolls_ = rule.scrolls;
    // Rounding down keeps the row from outgrowing the offered width: 4 tabs in 505 get 123 each,
    // not 123.25. The same whole number is kept for showCurrent, so its offsets match the real tab
    // positions.
    int w = static_cast<int>(std::floor(rule.width));
    tabPixels_ = w;
    for (auto* t : tabs_) t->set_size_request(w, static_cast<int>(TerminalTab::height));
    showCurrent();
}

void TerminalTabStrip::newTabClicked()
{
    sessions_.newSession(Uuid::random(), true);
    // Focus is requested once the click has been handled; the callback captures nothing, so it
    // does not depend on this strip still existing.
    Glib::signal_idle().connect_once([] { TerminalFocus::shared().focusCurrent(); });
}

TerminalTabStrip::NewTabButton::NewTabButton(TerminalTabStrip& strip) : strip_(strip)
{
    set_name("terminal-new-tab");
    set_size_request(26, 24);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::LEAVE_NOTIFY_MASK);
    set_tooltip_text(newTabHelp);
}

bool TerminalTabStrip::NewTabButton::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    const double w = get_allocated_width(), h = get_allocated_height();
    // Pressed, the label shrinks and dims.
    const double scale = pressed_ ? 0.94 : 1.0;
    const double alpha = pressed_ ? 0.7 : 1.0;
    cairo_save(cr);
    // With the origin in the middle, the scaling shrinks the button towards its centre and not
    // towards a corner.
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, scale, scale);
    const double bw = 26, bh = 24, r = 7;
    auto rect = [&](double inset) {
        // The radius shrinks with the inset, so the outline's corners stay concentric with the
        // fill's.
        roundedRect(cr, -bw / 2 + inset, -bh / 2 + inset, bw - 2 * inset, bh - 2 * inset, r - inset);
    };
    rect(0);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.1 * alpha);
    cairo_fill(cr);
    rect(0.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12 * alpha);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    SymbolImage::draw(cr, "plus", 0, 0, 10, Rgb{1, 1, 1, 0.8 * alpha}, 1.3);
    cairo_restore(cr);
    return true;
}

bool TerminalTabStrip::NewTabButton::on_button_press_event(GdkEventButton* event)
{
    // GDK reports a double click as an extra event of another type besides the plain presses; the
    // type check skips that one.
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
        pressed_ = true;
        queue_draw();
    }
    return true;
}

bool TerminalTabStrip::NewTabButton::on_button_release_event(GdkEventButton* event)
{
    if (event->button != 1 || !pressed_) return true;
    pressed_ = false;
    queue_draw();
    // GTK also delivers the release when the pointer has left the button during the press, so a
    // release outside its bounds opens no tab.
    if (event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() && event->y < get_allocated_height())
        strip_.newTabClicked();
    return true;
}

bool TerminalTabStrip::NewTabButton::on_leave_notify_event(GdkEventCrossing*)
{
    if (pressed_) queue_draw();
    return false;
}

} // namespace corvalune::app
