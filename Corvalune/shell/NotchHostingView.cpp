#include "Corvalune/shell/NotchHostingView.hpp"

#include "Corvalune/base/AccentPalette.hpp"
#include "Corvalune/base/CairoDrawing.hpp"
#include "Corvalune/shell/PeekView.hpp"
#include "Corvalune/shell/SleepTimer.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/tooltip.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvalune::app {

namespace {


TextMeasure measureWith(cairo_t* cr)
{
    return [cr](const std::string& text, const char* font, const char* features) {
        return textWidth(cr, text, font, features);
    };
}

} // namespace

// The user's own accent when chosen; otherwise the one for what plays. The music side never publishes
// artwork or a player in this edition, so that is the fallback colour.
Rgb NotchHostingView::islandAccent(const IslandSettings& settings)
{
    return AccentPalette::accent(AccentSubject{}, settings.accentMode, settings.customAccentHex);
}

NotchHostingView::NotchHostingView(NotchViewModel& model, IslandTerminalLink terminal)
    : model_(model), terminal_(std::move(terminal))
{
    set_has_window(false);
    auto again = [this] { refresh(); };
    connections_.push_back(model_.stateChanged.connect(again));
    connections_.push_back(model_.paneChanged.connect([this](IslandPane) { refresh(); }));
    connections_.push_back(model_.layoutChanged.connect(again));
    connections_.push_back(model_.peekChanged.connect(again));
    connections_.push_back(model_.media.snapshotChanged.connect(again));
    connections_.push_back(SleepTimer::shared().mode.changed().connect([this](const SleepTimer::Mode&) {
        updateSecondTimer();
        queue_draw();
    }));
    signal_query_tooltip().connect([this](int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        if (keyboard || !showsMusicPane()) return false;
        const ModeCapsule::Segment* segment = ModeCapsule::hit(capsule_, {double(x), double(y)});
        if (!segment || segment->help.empty()) return false;
        tooltip->set_text(segment->help);
        return true;
    });
    if (terminal_.observeAgent) {
        connections_.push_back(terminal_.observeAgent(again));
    }
    refresh();
}

NotchHostingView::~NotchHostingView()
{
    for (auto& c : connections_) {
        c.disconnect();
    }
    if (tickId_) {
        remove_tick_callback(tickId_);
    }
    secondTimer_.disconnect();
}

NotchRootView::Inputs NotchHostingView::inputs() const
{
    IslandSettings settings = model_.preferences();
    NotchRootView::Inputs in;
    in.layout = model_.layout() ? &*model_.layout() : nullptr;
    in.state = model_.state();
    in.pane = model_.pane();
    in.peek = model_.peek();
    in.snapshotHasSourceAndTitle = model_.media.snapshot.hasSourceAndTitle();
    in.showClosedActivity = settings.showClosedActivity;
    in.hoverTargetIsTerminal = settings.hoverTargetIsTerminal;
    in.agentWantsUser = terminal_.agentWantsUser && terminal_.agentWantsUser();
    in.panelCornerRadius = settings.panelCornerRadius;
    return in;
}

void NotchHostingView::refresh()
{
    target_ = NotchRootView::look(inputs());
    if (!target_) {
        current_.reset();
        placeChildren();
        islandChanged.emit();
        queue_draw();
        return;
    }
    if (!current_) {
        // The first look appears at once; later changes animate.
        current_ = target_;
        width_.reset(target_->size.width);
        height_.reset(target_->size.height);
        flare_.reset(target_->topFlare);
        radius_.reset(target_->bottomRadius);
        stroke_.reset(target_->strokeOpacity);
        shadow_.reset(target_->shadowOpacity);
        contentOpacity_.reset(target_->showsOpenContent ? 1 : 0);
    }
    current_->centerX = target_->centerX;
    current_->showsOpenContent = target_->showsOpenContent;
    current_->closedContent = target_->closedContent;
    width_.setTarget(target_->size.width);
    height_.setTarget(target_->size.height);
    flare_.setTarget(target_->topFlare);
    radius_.setTarget(target_->bottomRadius);
    stroke_.setTarget(target_->strokeOpacity);
    shadow_.setTarget(target_->shadowOpacity);
    contentOpacity_.setTarget(target_->showsOpenContent ? 1 : 0);
    const bool musicActivity = showsMusicActivity();
    if (musicActivity && !motionShown_) {
        // A row that appears starts settled for what plays now.
        activityMotion_.reset(model_.media.snapshot.isPlaying);
    }
    motionShown_ = musicActivity;
    placeChildren();
    set_has_tooltip(showsMusicPane());
    updateSecondTimer();
    startTicking();
    islandChanged.emit();
    queue_draw();
}

void NotchHostingView::startTicking()
{
    if (!tickId_) {
        lastFrameTime_ = 0;
        tickId_ = add_tick_callback(sigc::mem_fun(*this, &NotchHostingView::onTick));
    }
}

void NotchHostingView::setDisplayActive(bool active)
{
    if (active == displayActive_) return;
    displayActive_ = active;
    if (active && motionNeeded()) startTicking();
}

bool NotchHostingView::showsMusicPane() const
{
    return target_ && target_->showsOpenContent && IslandHeader::shows(model_.pane());
}

bool NotchHostingView::showsMusicActivity() const
{
    if (!target_) return false;
    if (target_->closedContent == NotchRootView::ClosedContent::mediaActivity) return true;
    return target_->closedContent == NotchRootView::ClosedContent::peek && model_.peek() && model_.peek()->isSong();
}

bool NotchHostingView::motionNeeded() const
{
    return displayActive_ && showsMusicActivity() && activityMotion_.isMoving(model_.media.snapshot.isPlaying);
}

// The remaining time of a running sleep timer is redrawn every second while the music side shows.
void NotchHostingView::updateSecondTimer()
{
    const bool wanted = showsMusicPane() && SleepTimer::shared().mode.get().kind == SleepTimer::Mode::Case::until;
    if (wanted && !secondTimer_.connected()) {
        secondTimer_ = Glib::signal_timeout().connect_seconds(
            [this] {
                queue_draw();
                return true;
            },
            1);
    } else if (!wanted) {
        secondTimer_.disconnect();
    }
}

bool NotchHostingView::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock)
{
    const gint64 now = clock->get_frame_time();
    const double dt = lastFrameTime_ ? (now - lastFrameTime_) / 1e6 : 1.0 / 60;
    lastFrameTime_ = now;
    for (Spring* s : {&width_, &height_, &flare_, &radius_, &stroke_, &shadow_, &contentOpacity_}) {
        s->step(dt);
    }
    if (displayActive_) {
        activityMotion_.step(dt, model_.media.snapshot.isPlaying);
    }
    if (current_) {
        current_->size = {width_.value(), height_.value()};
        current_->topFlare = flare_.value();
        current_->bottomRadius = radius_.value();
        current_->strokeOpacity = stroke_.value();
        current_->shadowOpacity = shadow_.value();
    }
    if (pane_) pane_->set_opacity(std::clamp(contentOpacity_.value(), 0.0, 1.0));
    if (header_) header_->set_opacity(std::clamp(contentOpacity_.value(), 0.0, 1.0));
    islandChanged.emit();
    queue_draw();
    bool settled = true;
    for (Spring* s : {&width_, &height_, &flare_, &radius_, &stroke_, &shadow_, &contentOpacity_}) {
        settled = settled && s->isSettled();
    }
    if (settled && !motionNeeded()) {
        tickId_ = 0;
        if (pane_ && !target_->showsOpenContent) pane_->hide();
        if (header_ && !target_->showsOpenContent) header_->hide();
        this->settled.emit();
        return false;
    }
    return true;
}

Rect NotchHostingView::drawnFrame() const
{
    return current_ ? NotchRootView::islandFrame(*current_) : Rect{};
}

NotchPath NotchHostingView::currentOutline() const
{
    if (!current_) {
        return {};
    }
    return NotchShape{current_->topFlare, current_->bottomRadius, true}.path(drawnFrame());
}

// The open content is laid out at its final size at once and fades in while the outline grows behind
// it: resizing a terminal on every frame would reflow it and send a size to the daemon each time.
void NotchHostingView::placeChildren()
{
    if (target_ && target_->showsOpenContent && model_.pane() == IslandPane::terminal) {
        Rect island = NotchRootView::islandFrame(*target_);
        auto place = [this](Gtk::Widget* w, const Rect& r) {
            if (!w) return;
            w->set_size_request(std::max(1, int(std::lround(r.width))), std::max(1, int(std::lround(r.height))));
            move(*w, int(std::lround(r.x)), int(std::lround(r.y)));
            w->show();
        };
        // The folder stands at the leading edge of the header's right part, beside the notch's gap.
        const double gap = model_.layout() ? NotchRootView::headerMiddleGap(model_.layout()->metrics) : 0;
        place(header_, IslandHeader::parts(NotchRootView::headerRect(island), gap).second);
        place(pane_, NotchRootView::paneRect(island));
    } else if (contentOpacity_.value() <= 0.001 || (target_ && target_->showsOpenContent)) {
        // Gone, or the open island shows a pane of the music side.
        if (pane_) pane_->hide();
        if (header_) header_->hide();
    }
    if (closedActivity_) {
        if (target_ && target_->closedContent == NotchRootView::ClosedContent::terminalActivity && model_.layout()) {
            const NotchLayout& l = *model_.layout();
            double w = l.activityRect.width;
            double h = l.activityRect.height;
            closedActivity_->set_size_request(int(std::lround(w)), int(std::lround(h)));
            move(*closedActivity_, int(std::lround(target_->centerX - w / 2)), 0);
            closedActivity_->show();
        } else {
            closedActivity_->hide();
        }
    }
}

void NotchHostingView::setHeaderWidget(Gtk::Widget* widget)
{
    if (header_) remove(*header_);
    header_ = widget;
    if (header_) put(*header_, 0, 0);
    placeChildren();
}

void NotchHostingView::setPaneWidget(Gtk::Widget* widget)
{
    if (pane_) remove(*pane_);
    pane_ = widget;
    if (pane_) put(*pane_, 0, 0);
    placeChildren();
}

void NotchHostingView::setClosedTerminalActivityWidget(Gtk::Widget* widget)
{
    if (closedActivity_) remove(*closedActivity_);
    closedActivity_ = widget;
    if (closedActivity_) put(*closedActivity_, 0, 0);
    placeChildren();
}

bool NotchHostingView::click(double x, double y)
{
    if (!current_ || !model_.layout()) {
        return false;
    }
    // Hit testing answers only inside the interactive rectangle (panel coordinates, y up).
    const double panelHeight = model_.layout()->windowFrame.height;
    if (!interactiveRect.contains({x, panelHeight - y})) {
        return false;
    }
    if (!drawnFrame().grown(0.5).contains({x, y})) {
        return false;
    }
    if (showsMusicPane() && model_.state() == NotchState::open && clickMusicContent(x, y)) {
        return true;
    }
    switch (NotchRootView::clickAction(model_.state(), model_.pane())) {
    case NotchRootView::ClickAction::none:
        return false;
    case NotchRootView::ClickAction::requestClose:
        if (model_.requestClose) model_.requestClose();
        return true;
    case NotchRootView::ClickAction::requestOpen:
        if (model_.requestOpen) model_.requestOpen();
        return true;
    }
    return false;
}

// A soft shadow: the outline rendered to a mask, box-blurred three times (close to a Gaussian), painted
// in black below the island.
void NotchHostingView::drawShadow(cairo_t* cr, const NotchPath& path, double opacity)
{
    const int margin = int(NotchRootView::shadowRadius) * 2;
    Rect frame = drawnFrame();
    const int w = int(std::ceil(frame.width + 2 * (margin + current_->topFlare)));
    const int h = int(std::ceil(frame.height + 2 * margin));
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        return;
    }
    const double ox = frame.x - margin - current_->topFlare;
    const double oy = frame.y - margin;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(mask);
    cairo_translate(mc, -ox, -oy);
    appendNotchPath(mc, path);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);

    unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const int radius = std::max(1, int(NotchRootView::shadowRadius / 2));
    std::vector<int> line(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {  // horizontal
            unsigned char* row = data + y * stride;
            int sum = 0;
            for (int x = -radius; x <= radius; ++x) sum += row[std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                line[x] = sum / (2 * radius + 1);
                sum += row[std::min(x + radius + 1, w - 1)] - row[std::max(x - radius, 0)];
            }
            for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(line[x]);
        }
        for (int x = 0; x < w; ++x) {  // vertical
            int sum = 0;
            for (int y = -radius; y <= radius; ++y) sum += data[std::clamp(y, 0, h - 1) * stride + x];
            for (int y = 0; y < h; ++y) {
                line[y] = sum / (2 * radius + 1);
                sum += data[std::min(y + radius + 1, h - 1) * stride + x] - data[std::max(y - radius, 0) * stride + x];
            }
            for (int y = 0; y < h; ++y) data[y * stride + x] = static_cast<unsigned char>(line[y]);
        }
    }
    cairo_surface_mark_dirty(mask);
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, opacity);
    cairo_mask_surface(cr, mask, ox, oy + NotchRootView::shadowOffsetY);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

void NotchHostingView::drawClosedContent(cairo_t* cr, const Rect& island)
{
    if (!current_ || !model_.layout()) {
        return;
    }
    const NotchLayout& layout = *model_.layout();
    IslandSettings settings = model_.preferences();
    const Rgb accent = islandAccent(settings);
    switch (current_->closedContent) {
    case NotchRootView::ClosedContent::peek:
        if (model_.peek()) {
            PeekView view{*model_.peek(), model_.media.snapshot, layout, accent,
                          PeekView::batteryColorFrom(settings.batteryColorHex), settings.visualizerStyle,
                          &activityMotion_};
            view.draw(cr, island);
        }
        break;
    case NotchRootView::ClosedContent::mediaActivity: {
        ClosedActivityView view{model_.media.snapshot, layout.metrics.notchSize.width, 42, accent,
                                settings.visualizerStyle, &activityMotion_};
        view.draw(cr, {island.x, 0, island.width, layout.activityRect.height});
        break;
    }
    case NotchRootView::ClosedContent::terminalActivity:  // a widget of the terminal tabs
    case NotchRootView::ClosedContent::none:
        break;
    }
}

// The header row and pane of the open island on the music side, fading with the open content.
void NotchHostingView::drawMusicContent(cairo_t* cr)
{
    const double opacity = std::clamp(contentOpacity_.value(), 0.0, 1.0);
    if (!model_.layout() || opacity <= 0.001) return;
    const IslandPane pane = model_.pane();
    const IslandSettings settings = model_.preferences();
    const IslandMediaSnapshot& snapshot = model_.media.snapshot;
    const SleepTimer& timer = SleepTimer::shared();
    const TextMeasure measure = measureWith(cr);
    const Rect frame = NotchRootView::islandFrame(*target_);

    cairo_save(cr);
    cairo_push_group(cr);
    const auto [left, right] = IslandHeader::parts(NotchRootView::headerRect(frame),
                                                   NotchRootView::headerMiddleGap(model_.layout()->metrics));
    IslandHeader::drawSourceLabel(cr, left, snapshot);
    capsule_ = ModeCapsule::segments({pane, timer.mode.get(), timer.secondsLeft(), settings.enableLyrics});
    const Rect capsule = ModeCapsule::layout(capsule_, right, measure);
    const Rgb accent = islandAccent(settings);
    ModeCapsule::draw(cr, capsule_, capsule, accent);

    const Rect paneRect = NotchRootView::paneRect(frame);
    timerButtons_.clear();
    switch (pane) {
    case IslandPane::player:
        NowPlayingView{snapshot, accent}.draw(cr, paneRect);
        break;
    case IslandPane::lyrics:
        LyricsView{model_.media.loadedLyrics}.draw(cr, paneRect);
        break;
    case IslandPane::timer:
        timerButtons_ = SleepTimerPane::buttons(timer.mode.get(), timer.chosenMinutes.get());
        SleepTimerPane::layout(timerButtons_, paneRect, measure);
        SleepTimerPane::draw(cr, paneRect, timerButtons_, SleepTimerPane::status(timer.mode.get(), timer.secondsLeft()),
                             accent);
        break;
    case IslandPane::terminal:
        break;
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

bool NotchHostingView::clickMusicContent(double x, double y)
{
    if (const ModeCapsule::Segment* segment = ModeCapsule::hit(capsule_, {x, y})) {
        model_.setPane(ModeCapsule::toggled(model_.pane(), *segment->shows));
        return true;
    }
    if (model_.pane() == IslandPane::timer) {
        if (const SleepTimerPane::Button* button = SleepTimerPane::hit(timerButtons_, {x, y})) {
            SleepTimerPane::perform(*button, SleepTimer::shared());
            model_.setPane(IslandPane::player);
            return true;
        }
    }
    return false;
}

bool NotchHostingView::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    cairo_t* cr = context->cobj();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (!current_) {
        return true;
    }
    const Rect island = drawnFrame();
    const NotchPath path = NotchShape{current_->topFlare, current_->bottomRadius, true}.path(island);
    if (current_->shadowOpacity > 0.005 && get_screen()->is_composited()) {
        drawShadow(cr, path, current_->shadowOpacity);
    }
    cairo_save(cr);
    appendNotchPath(cr, path);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    if (current_->strokeOpacity > 0.001) {
        appendNotchPath(cr, path);
        cairo_set_source_rgba(cr, 1, 1, 1, current_->strokeOpacity);
        cairo_set_line_width(cr, NotchRootView::strokeWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    cairo_save(cr);
    appendNotchPath(cr, path);
    cairo_clip(cr);
    if (!current_->showsOpenContent) {
        drawClosedContent(cr, island);
    } else if (showsMusicPane()) {
        drawMusicContent(cr);
    } else {
        capsule_.clear();
        timerButtons_.clear();
    }
    cairo_restore(cr);
    Gtk::Fixed::on_draw(context);
    return true;
}

} // namespace corvalune::app
