/*
 * Paints one tab by hand and turns pointer and drag events into calls on the tab model. look()
 * maps the tab's state to colours and a trailing item, and painting, clicks and the tooltip all
 * consult it, so a close button reacts only where one is shown. Model changes arrive through the
 * observers and changed(), which redraws and keeps the working badge moving. Hover and current-tab
 * changes go through animate(), whose two mixes on_draw() blends between looks. A drag carries the
 * tab's identifier as text, and dropped() queues the move for after the handler.
 */
#include "Corvalune/terminal/TerminalTab.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"

#include "Corvalune/drawing/SymbolImage.hpp"
#include "Corvalune/terminal/ActivityGlyphs.hpp"
#include "Corvalune/terminal/ClosedTerminalActivityView.hpp"
#include "Corvalune/terminal/TerminalCurrentPath.hpp"
#include "Corvalune/terminal/TerminalFocus.hpp"
#include "Corvalune/terminal/TerminalSessions.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/tooltip.h>
#include <pango/pangocairo.h>

#include <cmath>

namespace corvalune::app {

namespace {

// Horizontal layout in pixels: on_draw() lays out number and symbol from the left, trailing item
// and badge from the right, and gives the text what remains. inCloseButton() uses the same
// trailing values, so the painted button and its click area move together.
constexpr double leadingPad = 6;
constexpr double trailingPad = 5;
constexpr double spacing = 6;
constexpr double numberSide = 14;
constexpr double symbolFrame = 12;
constexpr double trailingSide = 14;
constexpr double badgeWidth = 14;

Rgb white(double a) { return {1, 1, 1, a}; }
Rgb with(const Rgb& c, double a) { return {c.red, c.green, c.blue, a}; }

// Straight-line blend of all four channels: k = 0 gives a, k = 1 gives b. White at alpha 0.08 and
// white at 0.13 with k = 0.5 give alpha 0.105.
Rgb mix(const Rgb& a, const Rgb& b, double k)
{
    return {a.red + (b.red - a.red) * k, a.green + (b.green - a.green) * k, a.blue + (b.blue - a.blue) * k,
            a.alpha + (b.alpha - a.alpha) * k};
}

// One line of text, drawn with its left edge at x and centred on cy; cut in the middle beyond maxWidth.
double drawText(cairo_t* cr, const std::string& text, double x, double cy, double maxWidth, double size,
                PangoWeight weight, const Rgb& colour, bool tabular = false)
{
    // Pango takes a negative width as no limit, so without this check a crowded tab would paint
    // its text across the badge and button.
    if (maxWidth <= 0) return 0;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, weight);
    pango_layout_set_font_description(layout, font);
    if (tabular) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text.c_str(), -1);
    // Keeps a title that contains a line break on one line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
    // Measured after the cut, so the returned width is what was really drawn; on_draw() places the
    // subtitle behind it.
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    setSource(cr, colour);
    cairo_move_to(cr, x, cy - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    return w;
}

} // namespace

// Depends on its arguments alone, so on_draw() can also ask for looks the tab is not in at the
// moment. The border goes by rank: drop target, then needs-you, then current, then hovered, then
// plain.
TerminalTab::Look TerminalTab::look(const State& s, const Rgb& accent)
{
    Look l;
    l.fill = s.isCurrent ? with(accent, 0.22) : (s.isHovering ? white(0.13) : white(0.08));
    if (s.needsYou && !s.isDropTarget)
        l.border = with(ClosedTerminalActivityView::needsYouTint(), 0.8);
    else if (s.isDropTarget)
        l.border = with(accent, 0.9);
    else if (s.isCurrent)
        l.border = with(accent, 0.65);
    else if (s.isHovering)
        l.border = white(0.18);
    else
        l.border = white(0.1);
    // The current tab's circle is filled with the accent, so its number is dark; on other tabs the
    // circle is faint and the number light.
    l.numberText = s.isCurrent ? Rgb{0, 0, 0, 0.8} : white(0.7);
    l.numberCircle = s.isCurrent ? accent : white(0.14);
    l.symbol = s.isCurrent ? accent : white(0.65);
    l.title = s.isCurrent ? white(1) : white(0.75);
    l.subtitle = s.isCurrent ? white(0.6) : white(0.45);
    // The close button wins over the dot: a hovered tab with unseen output shows the button, and
    // the dot returns when the pointer leaves. Where canClose is false the dot can show even under
    // the pointer.
    if (s.canClose && (s.isHovering || s.isCurrent))
        l.trailing = Trailing::closeButton;
    else if (s.hasUnseenOutput)
        l.trailing = Trailing::unseenDot;
    else
        l.trailing = Trailing::none;
    return l;
}

std::string TerminalTab::tooltip(const TerminalSession& session, const std::string& home)
{
    std::vector<std::string> lines;
    const AgentState& agent = session.agent.get();
    // Idle and none add no line, so an agent at rest leaves just the title and folder.
    switch (agent.kind()) {
    case AgentState::Case::working: lines.push_back("Claude is working"); break;
    case AgentState::Case::done: lines.push_back("Claude finished"); break;
    case AgentState::Case::needsYou:
        lines.push_back(agent.message().empty() ? AgentState::defaultNeedsYouMessage : agent.message());
        break;
    case AgentState::Case::none:
    case AgentState::Case::idle: break;
    }
    if (!session.title.get().empty()) lines.push_back(session.title.get());
    const auto& folder = session.directory.get();
    if (folder) lines.push_back(TerminalCurrentPath::abbreviated(*folder, home));
    // Reached with no lines only if there is neither agent line, title nor folder; the label's
    // title keeps the tooltip from being empty.
    if (!folder && lines.empty()) return session.label().title;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

// Indexes count from 0 and the shown numbers from 1: index 0 reads "1".
std::string TerminalTab::numberText(std::size_t index) { return std::to_string(index + 1); }

std::string TerminalTab::dragText(const Uuid& id) { return id.string(); }

// Any program can drop plain text here, so the text must parse as an identifier, differ from the
// target, and both tabs must still be in the model; one may have closed during the drag.
std::optional<Uuid> TerminalTab::dropSource(const std::string& text, const Uuid& target,
                                            const TerminalSessions& sessions)
{
    auto id = Uuid::parse(text);
    if (!id || *id == target || !sessions.session(*id) || !sessions.session(target)) return std::nullopt;
    return id;
}

// currentMix_ starts at its final value, so a tab created as current appears in its full colours
// instead of easing in.
TerminalTab::TerminalTab(TerminalSessions& sessions, std::shared_ptr<TerminalSession> session, std::size_t index,
                         bool isCurrent, bool canClose, const Rgb& accent)
    : sessions_(sessions), session_(std::move(session)), index_(index), isCurrent_(isCurrent), canClose_(canClose),
      accent_(accent), currentMix_(isCurrent ? 1 : 0)
{
    set_name("terminal-tab");
    set_size_request(96, static_cast<int>(height));
    add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
               Gdk::POINTER_MOTION_MASK);
    // GTK asks for a tooltip through the signal below only while this is set.
    set_has_tooltip(true);
    signal_query_tooltip().connect(sigc::mem_fun(*this, &TerminalTab::queryTooltip));

    // Only copying is offered or accepted, so a drop never makes its source delete anything.
    std::vector<Gtk::TargetEntry> targets = {Gtk::TargetEntry("text/plain;charset=utf-8"),
                                             Gtk::TargetEntry("UTF8_STRING"), Gtk::TargetEntry("text/plain"),
                                             Gtk::TargetEntry("STRING")};
    drag_source_set(targets, Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
    // Only the motion default is on: GTK answers the source during the drag, while on_drag_drop()
    // and on_drag_data_received() must fetch the data and finish the drag themselves.
    drag_dest_set(targets, Gtk::DEST_DEFAULT_MOTION, Gdk::ACTION_COPY);

    // Captures this, and the session is shared and can outlive the widget, so the destructor has
    // to disconnect each of these.
    auto again = [this](const auto&) { changed(); };
    observers_.push_back(session_->title.changed().connect(again));
    observers_.push_back(session_->program.changed().connect(again));
    observers_.push_back(session_->directory.changed().connect(again));
    observers_.push_back(session_->conversation.changed().connect(again));
    observers_.push_back(session_->hasUnseenOutput.changed().connect(again));
    observers_.push_back(session_->agent.changed().connect(again));
}

TerminalTab::~TerminalTab()
{
    badgeFrame_.disconnect();
    if (tick_ && gobj()) remove_tick_callback(tick_); // a widget GTK destroyed took it along
    for (auto& c : observers_) c.disconnect();
}

TerminalTab::State TerminalTab::state() const
{
    State s;
    s.isCurrent = isCurrent_;
    s.canClose = canClose_;
    s.isHovering = hovering_;
    s.isDropTarget = dropTarget_;
    s.needsYou = session_->agent.get().is(AgentState::Case::needsYou);
    s.hasUnseenOutput = session_->hasUnseenOutput.get();
    return s;
}

// A new accent shows at the next draw, without easing.
void TerminalTab::setAccent(const Rgb& accent)
{
    accent_ = accent;
    queue_draw();
}

// The early return spares a redraw when nothing moved. If just the index changed, the animation
// finds both mixes at their targets and ends after one frame.
void TerminalTab::update(std::size_t index, bool isCurrent)
{
    if (index == index_ && isCurrent == isCurrent_) return;
    index_ = index;
    isCurrent_ = isCurrent;
    animate();
    queue_draw();
}

void TerminalTab::changed()
{
    queue_draw();
    // Runs one 50 ms timer, about 20 redraws a second, for the moving dots. The connected() test
    // prevents a second timer on each title or folder change, and the mapped test keeps hidden
    // tabs from using any.
    if (get_mapped() && session_->agent.get().is(AgentState::Case::working) && !badgeFrame_.connected()) {
        badgeFrame_ = Glib::signal_timeout().connect(
            [this] {
                queue_draw();
                // Returning false ends the timer once the agent stops working; the agent's next
                // change to working starts a new one through changed().
                bool more = session_->agent.get().is(AgentState::Case::working);
                return more;
            },
            50);
    }
}

void TerminalTab::on_map()
{
    // The base call comes first because changed() tests get_mapped(). It then starts the timer for
    // an agent that began working while the tab was hidden.
    Gtk::DrawingArea::on_map();
    changed();
}

void TerminalTab::on_unmap()
{
    badgeFrame_.disconnect();
    Gtk::DrawingArea::on_unmap();
}

// Hover changes ease out over 0.12 s and changes of the current tab over 0.15 s.
void TerminalTab::animate()
{
    // One callback serves both mixes and reads the targets anew each frame, so a pointer that
    // leaves midway simply turns the running animation round.
    if (tick_) return;
    lastTick_ = 0;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        gint64 now = clock->get_frame_time();
        // Frame time is in microseconds. The first frame has no predecessor and counts as 1/60 s.
        double dt = lastTick_ ? (now - lastTick_) / 1e6 : 1.0 / 60;
        lastTick_ = now;
        auto approach = [dt](double& value, double target, double duration) {
            double step = dt / duration;
            // Moves at a constant rate: a 1/60 s frame over 0.12 s adds about 0.139, so a full
            // hover change takes 8 frames. The clamp lands exactly on the target, which the
            // equality test for done relies on.
            value = target > value ? std::min(target, value + step) : std::max(target, value - step);
        };
        approach(hoverMix_, hovering_ ? 1 : 0, 0.12);
        approach(currentMix_, isCurrent_ ? 1 : 0, 0.15);
        queue_draw();
        bool done = hoverMix_ == (hovering_ ? 1 : 0) && currentMix_ == (isCurrent_ ? 1 : 0);
        // Returning false removes the callback, so its id is cleared too; otherwise animate()
        // would never start again and the destructor would remove an id that is gone.
        if (done) tick_ = 0;
        return !done;
    });
}

// Geometry only; callers also check that the button is shown. On a 96 by 24 tab it accepts x from
// 77 to 91 and y from 5 to 19.
bool TerminalTab::inCloseButton(double x, double y) const
{
    double right = get_allocated_width() - trailingPad;
    double cy = get_allocated_height() / 2.0;
    return x >= right - trailingSide && x <= right && std::abs(y - cy) <= trailingSide / 2;
}

bool TerminalTab::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    const double w = get_allocated_width();
    const double h = get_allocated_height();
    const double cy = h / 2;
    State s = state();
    // Colours ease between the looks of the old and new state (ease-out).
    auto eased = [](double k) { return 1 - (1 - k) * (1 - k); };
    // The four combinations of hovered and current, with all other flags as they are now. blend()
    // mixes across hover first and then across current, so both animations can run at once without
    // a jump.
    State base = s, hov = s, cur = s, curHov = s;
    base.isHovering = false, base.isCurrent = false;
    hov.isHovering = true, hov.isCurrent = false;
    cur.isHovering = false, cur.isCurrent = true;
    curHov.isHovering = true, curHov.isCurrent = true;
    double hk = eased(hoverMix_), ck = eased(currentMix_);
    auto blend = [&](auto field) {
        Rgb a = mix(look(base, accent_).*field, look(hov, accent_).*field, hk);
        Rgb b = mix(look(cur, accent_).*field, look(curHov, accent_).*field, hk);
        return mix(a, b, ck);
    };
    // The look of the real state supplies what does not ease, such as the trailing item.
    Look l = look(s, accent_);

    // Background and border.
    const double top = (h - height) / 2;
    roundedRect(cr, 0, top, w, height, cornerRadius);
    setSource(cr, blend(&Look::fill));
    cairo_fill(cr);
    // The half-pixel inset puts the 1-pixel line on whole pixels, so it stays sharp.
    roundedRect(cr, 0.5, top + 0.5, w - 1, height - 1, cornerRadius - 0.5);
    // The needs-you and drop borders do not depend on hover or current, so there is nothing to
    // blend and they switch at once.
    setSource(cr, (s.needsYou || s.isDropTarget) ? l.border : blend(&Look::border));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    double x = leadingPad;
    // 1. Number in its circle.
    std::string number = numberText(index_);
    // One digit needs 11.5 and gets the 14-pixel circle; two digits give 17, which stretches it to
    // a pill.
    double numberW = std::max(numberSide, 6.0 + 5.5 * number.size());
    roundedRect(cr, x, cy - numberSide / 2, numberW, numberSide, numberSide / 2);
    setSource(cr, blend(&Look::numberCircle));
    cairo_fill(cr);
    {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
        pango_font_description_set_absolute_size(font, 9 * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, number.c_str(), -1);
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        setSource(cr, blend(&Look::numberText));
        cairo_move_to(cr, x + (numberW - tw) / 2, cy - th / 2.0);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(font);
        g_object_unref(layout);
    }
    x += numberW + spacing;

    // 2. Symbol.
    TerminalTabLabel label = session_->label();
    SymbolImage::draw(cr, label.symbol, x + symbolFrame / 2, cy, 9, blend(&Look::symbol));
    x += symbolFrame + spacing;

    // 5. and 4. from the right: trailing item, then the badge.
    double right = w - trailingPad;
    double trailingCx = right - trailingSide / 2;
    if (l.trailing == Trailing::closeButton) {
        // The disc answers to hovering anywhere on the tab, not just over the button.
        if (s.isHovering) {
            cairo_arc(cr, trailingCx, cy, trailingSide / 2, 0, 2 * M_PI);
            setSource(cr, white(0.12));
            cairo_fill(cr);
        }
        SymbolImage::draw(cr, "xmark", trailingCx, cy, 7.5, white(0.8), 1.6);
    } else if (l.trailing == Trailing::unseenDot) {
        cairo_arc(cr, trailingCx, cy, 3, 0, 2 * M_PI);
        setSource(cr, accent_);
        cairo_fill(cr);
    }
    // The trailing place is reserved even when empty, so the title does not shift as the button
    // comes and goes. The badge takes its place only when there is one.
    right -= trailingSide + spacing;
    const AgentState& agent = session_->agent.get();
    if (!agent.is(AgentState::Case::none) && !agent.is(AgentState::Case::idle)) {
        double bx = right - badgeWidth / 2;
        switch (agent.kind()) {
        // The dots' phase comes from the clock, so each redraw by the timer in changed() shows the
        // next step.
        case AgentState::Case::working: WorkingDots::draw(cr, bx, cy, white(0.75), referenceSeconds()); break;
        case AgentState::Case::done:
            SymbolImage::draw(cr, "checkmark.circle.fill", bx, cy, 10, ClosedTerminalActivityView::tint());
            break;
        case AgentState::Case::needsYou:
            SymbolImage::draw(cr, "hand.raised.fill", bx, cy, 9, ClosedTerminalActivityView::needsYouTint(), 1.6);
            break;
        default: break;
        }
        right -= badgeWidth + spacing;
    }

    // 3. Title and subtitle in what is left.
    double room = right - x;
    double used = drawText(cr, label.title, x, cy, room, 10.5, PANGO_WEIGHT_SEMIBOLD, blend(&Look::title));
    // The subtitle needs more than 8 pixels after a gap of 4. With room for 60, a title of 30
    // leaves 26 and it is drawn; a title of 50 leaves 6 and it is dropped.
    if (label.subtitle && room - used - 4 > 8)
        drawText(cr, *label.subtitle, x + used + 4, cy, room - used - 4, 9.5, PANGO_WEIGHT_NORMAL,
                 blend(&Look::subtitle));
    return true;
}

bool TerminalTab::on_enter_notify_event(GdkEventCrossing*)
{
    hovering_ = true;
    animate();
    queue_draw();
    return false;
}

bool TerminalTab::on_leave_notify_event(GdkEventCrossing* event)
{
    // A grab while pressing sends a leave of its own; the pointer has not left then.
    if (event->mode != GDK_CROSSING_NORMAL && event->detail == GDK_NOTIFY_INFERIOR) return false;
    hovering_ = false;
    animate();
    queue_draw();
    return false;
}

// Only arms the click. The action waits for the release, because until then the press may still
// turn into a drag.
bool TerminalTab::on_button_press_event(GdkEventButton* event)
{
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        pressed_ = true;
        dragging_ = false;
    }
    return false; // the drag source needs the press too
}

bool TerminalTab::on_button_release_event(GdkEventButton* event)
{
    if (event->button != 1 || !pressed_) return false;
    pressed_ = false;
    // A press that became a drag must not also select or close the tab.
    if (dragging_) return true;
    if (inCloseButton(event->x, event->y) && look(state(), accent_).trailing == Trailing::closeButton)
        closeClicked();
    else
        clicked();
    return true;
}

void TerminalTab::clicked()
{
    sessions_.select(session_->id);
    // Focus moves once this handler has returned; the callback captures nothing, so it does not
    // matter whether the tab still exists.
    Glib::signal_idle().connect_once([] { TerminalFocus::shared().focusCurrent(); });
}

void TerminalTab::closeClicked()
{
    Uuid id = session_->id; // this view may go away with its tab
    TerminalSessions& sessions = sessions_;
    // From here on only the locals may be used, since closing can destroy this widget.
    sessions.close(id);
    if (sessions.sessions.get().empty()) sessions.newSession(Uuid::random(), true);
    Glib::signal_idle().connect_once([] { TerminalFocus::shared().focusCurrent(); });
}

// Uses the same test as the release handler, so the close help appears exactly where a click would
// close.
bool TerminalTab::queryTooltip(int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip)
{
    if (inCloseButton(x, y) && look(state(), accent_).trailing == Trailing::closeButton)
        tooltip->set_text(closeHelp);
    else
        tooltip->set_text(TerminalTab::tooltip(*session_, TerminalEnvironment::homeDirectory()));
    return true;
}

void TerminalTab::on_drag_begin(const Glib::RefPtr<Gdk::DragContext>& context)
{
    dragging_ = true;
    Gtk::DrawingArea::on_drag_begin(context);
}

void TerminalTab::on_drag_end(const Glib::RefPtr<Gdk::DragContext>& context)
{
    // The release that ends a drag may go to GTK's drag handling instead of this widget; clearing
    // the flag here keeps a later release from counting as a click.
    pressed_ = false;
    Gtk::DrawingArea::on_drag_end(context);
}

void TerminalTab::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint)
{
    data.set_text(dragText(session_->id));
}

bool TerminalTab::on_drag_motion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time)
{
    auto target = drag_dest_find_target(context);
    // Goes by the offered data types alone, as the text is not read before the drop. The flag test
    // limits redraws to one per entry instead of one per pointer motion.
    if (!dropTarget_ && !target.empty() && target != "NONE") {
        dropTarget_ = true;
        queue_draw();
    }
    return Gtk::DrawingArea::on_drag_motion(context, x, y, time);
}

void TerminalTab::on_drag_leave(const Glib::RefPtr<Gdk::DragContext>&, guint)
{
    dropTarget_ = false;
    queue_draw();
}

bool TerminalTab::on_drag_drop(const Glib::RefPtr<Gdk::DragContext>& context, int, int, guint time)
{
    auto target = drag_dest_find_target(context);
    if (target.empty() || target == "NONE") {
        // With no usable type no data will arrive, so the drag has to be finished here as failed.
        context->drag_finish(false, false, time);
        return true;
    }
    // The answer comes later in on_drag_data_received(), which finishes the drag.
    drag_get_data(context, target, time);
    return true;
}

void TerminalTab::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int, int,
                                        const Gtk::SelectionData& data, guint, guint time)
{
    // A negative length means the transfer failed; the text is then not looked at and the source
    // hears a failure.
    bool taken = data.get_length() >= 0 && dropped(data.get_text());
    context->drag_finish(taken, false, time);
}

bool TerminalTab::dropped(const std::string& text)
{
    dropTarget_ = false;
    queue_draw();
    auto source = dropSource(text, session_->id, sessions_);
    if (!source) return false;
    // Identifiers and the model's address are copied because this tab may be gone when the
    // callback runs; the model itself must still exist then. True therefore means the move is
    // queued, not yet done.
    Uuid before = session_->id;
    TerminalSessions* sessions = &sessions_;
    // The strip rebuilds its tabs when the order changes; leave this handler first.
    Glib::signal_idle().connect_once([sessions, id = *source, before] { sessions->move(id, before); });
    return true;
}

} // namespace corvalune::app
