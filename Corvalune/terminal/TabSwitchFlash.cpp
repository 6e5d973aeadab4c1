/*
 * Draws the capsule and fades it with a frame-clock callback. show() stores the tab, sizes the
 * widget and starts the tick; dismiss() flips showing_ and starts it again, so one callback moves
 * progress_ towards 1 or back to 0. on_draw() rebuilds the text layouts from the session's label
 * and turns progress_ into scale and opacity. session_ is held until the fade-out ends, because
 * drawing needs it up to then.
 */
#include "Corvalune/terminal/TabSwitchFlash.hpp"

#include "Corvalune/drawing/SymbolImage.hpp"

#include <gdkmm/frameclock.h>
#include <pango/pangocairo.h>

#include <cmath>

namespace corvalune::app {

namespace {

constexpr double padX = 14, padY = 8, gap = 8, numberSide = 18;

// The caller owns the returned layout; Parts releases it.
PangoLayout* textLayout(PangoContext* context, const std::string& text, double size, PangoWeight weight)
{
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, weight);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    return layout;
}

struct Parts {
    PangoLayout* number = nullptr;
    PangoLayout* title = nullptr;
    PangoLayout* subtitle = nullptr;
    double width = 0, height = 0;
    ~Parts()
    {
        for (auto* l : {number, title, subtitle})
            if (l) g_object_unref(l);
    }
};

void build(Parts& p, PangoContext* context, const TerminalSession& session, std::size_t index)
{
    TerminalTabLabel label = session.label();
    p.number = textLayout(context, std::to_string(index + 1), 11, PANGO_WEIGHT_BOLD);
    p.title = textLayout(context, label.title, 13, PANGO_WEIGHT_SEMIBOLD);
    if (label.subtitle) p.subtitle = textLayout(context, *label.subtitle, 12, PANGO_WEIGHT_NORMAL);
    int tw = 0, th = 0, sw = 0, sh = 0;
    pango_layout_get_pixel_size(p.title, &tw, &th);
    if (p.subtitle) pango_layout_get_pixel_size(p.subtitle, &sw, &sh);
    // on_draw() advances cx by these same steps, so change both together. A title 100 wide without
    // a subtitle gives 14 + 18 + 8 + 11 + 8 + 100 + 14 = 173.
    p.width = padX + numberSide + gap + 11 + gap + tw + (p.subtitle ? gap + sw : 0) + padX;
    p.height = padY + std::max<double>({numberSide, double(th), double(sh)}) + padY;
}

} // namespace

TabSwitchFlash::TabSwitchFlash()
{
    set_name("tab-switch-flash");
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_START);
    set_margin_top(10);
    // Keeps a show_all() on a parent from revealing the capsule before it has a tab.
    set_no_show_all(true);
}

TabSwitchFlash::~TabSwitchFlash()
{
    if (tick_ && gobj()) remove_tick_callback(tick_); // a widget GTK destroyed took it along
}

void TabSwitchFlash::setAccent(const Rgb& accent)
{
    accent_ = accent;
    queue_draw();
}

void TabSwitchFlash::show(std::shared_ptr<TerminalSession> session, std::size_t index, const Rgb& accent)
{
    session_ = std::move(session);
    index_ = index;
    accent_ = accent;
    // progress_ is not reset: a capsule already on screen swaps its text without replaying the
    // entrance.
    showing_ = true;
    measure();
    // Qualified because the three-argument show() hides the base class's one.
    Gtk::DrawingArea::show();
    startAnimation();
    queue_draw();
}

void TabSwitchFlash::dismiss()
{
    if (!showing_) return;
    showing_ = false;
    startAnimation();
}

void TabSwitchFlash::measure()
{
    if (!session_) return;
    Parts p;
    build(p, get_pango_context()->gobj(), *session_, index_);
    // Room for the shadow below and around the capsule.
    set_size_request(static_cast<int>(std::ceil(p.width)) + 24, static_cast<int>(std::ceil(p.height)) + 24);
}

void TabSwitchFlash::startAnimation()
{
    // A running tick reads showing_ on each frame, so it turns round by itself.
    if (tick_) return;
    lastTick_ = 0;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        gint64 now = clock->get_frame_time();
        double dt = lastTick_ ? (now - lastTick_) / 1e6 : 1.0 / 60;
        lastTick_ = now;
        // At 60 frames a second, appearing adds about 0.139 a frame and takes 8 frames; leaving
        // takes about 15. The clamps land exactly on 1.0 or 0.0, which the equality test below
        // relies on.
        progress_ = showing_ ? std::min(1.0, progress_ + dt / 0.12) : std::max(0.0, progress_ - dt / 0.25);
        queue_draw();
        bool done = progress_ == (showing_ ? 1.0 : 0.0);
        if (done) {
            // Returning false removes the callback, so its id must be forgotten here for
            // startAnimation() to add a new one.
            tick_ = 0;
            if (!showing_) {
                session_.reset();
                hide();
            }
        }
        return !done;
    });
}

bool TabSwitchFlash::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    if (!session_) return true;
    cairo_t* cr = context->cobj();
    Parts p;
    build(p, get_pango_context()->gobj(), *session_, index_);
    // Ease out while appearing, ease in while leaving.
    double k = showing_ ? 1 - (1 - progress_) * (1 - progress_) : progress_ * progress_;
    // Halfway in, k is 0.75 and the scale 0.98; halfway out, they are 0.25 and 0.94.
    double scale = 0.92 + 0.08 * k;
    const double W = get_allocated_width(), H = get_allocated_height();
    cairo_save(cr);
    // Everything is drawn into a group and faded once as a whole, so overlapping shapes do not
    // show through each other.
    cairo_push_group(cr);
    // Puts the origin at the capsule's centre, so text is centred vertically at -h / 2. The 12
    // above is half of the 24 that measure() adds.
    cairo_translate(cr, W / 2, 12 + p.height / 2);
    cairo_scale(cr, scale, scale);
    const double x = -p.width / 2, y = -p.height / 2, r = p.height / 2;
    auto capsule = [&](double inset) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + p.width - r, 0, r - inset, -M_PI / 2, M_PI / 2);
        cairo_arc(cr, x + r, 0, r - inset, M_PI / 2, 3 * M_PI / 2);
        cairo_close_path(cr);
    };
    // Shadow: black 0.5 spread over 10 points, 4 points down.
    for (int i = 10; i >= 1; i -= 1) {
        cairo_save(cr);
        cairo_translate(cr, 0, 4);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + p.width - r, 0, r + i * 0.6, -M_PI / 2, M_PI / 2);
        cairo_arc(cr, x + r, 0, r + i * 0.6, M_PI / 2, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5 / 10);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    capsule(0);
    cairo_set_source_rgba(cr, 0.12, 0.12, 0.12, 0.95);
    cairo_fill(cr);
    // Half the line width as inset keeps the stroke inside the capsule's edge.
    capsule(0.25);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);

    double cx = x + padX;
    cairo_arc(cr, cx + numberSide / 2, 0, numberSide / 2, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, accent_.red, accent_.green, accent_.blue, 1);
    cairo_fill(cr);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(p.number, &w, &h);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, cx + (numberSide - w) / 2, -h / 2.0);
    pango_cairo_show_layout(cr, p.number);
    cx += numberSide + gap;
    SymbolImage::draw(cr, session_->label().symbol, cx + 5.5, 0, 11, accent_);
    cx += 11 + gap;
    pango_layout_get_pixel_size(p.title, &w, &h);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, cx, -h / 2.0);
    pango_cairo_show_layout(cr, p.title);
    cx += w + gap;
    if (p.subtitle) {
        pango_layout_get_pixel_size(p.subtitle, &w, &h);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
        cairo_move_to(cr, cx, -h / 2.0);
        pango_cairo_show_layout(cr, p.subtitle);
    }
    // Popping also restores the transform from before the group, so the paint itself is not
    // scaled.
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, k);
    cairo_restore(cr);
    (void)H;
    (void)y;
    return true;
}

} // namespace corvalune::app
