#pragma once
// The panel's only child: draws the island (outline, stroke, shadow, closed content) with Cairo, animates
// it between sizes with a spring, hosts the terminal pane's widgets, draws the header and panes of the
// music side, and takes clicks on the island.

#include "Corvalune/shell/ClosedActivityView.hpp"
#include "Corvalune/shell/IslandHeader.hpp"
#include "Corvalune/shell/IslandServices.hpp"
#include "Corvalune/shell/MusicPanes.hpp"
#include "Corvalune/shell/NotchRootView.hpp"
#include "Corvalune/shell/NotchShape.hpp"
#include "Corvalune/shell/NotchViewModel.hpp"
#include "Corvalune/shell/Spring.hpp"

#include <gtkmm/fixed.h>

#include <functional>

namespace corvalune::app {

class NotchHostingView : public Gtk::Fixed {
public:
    NotchHostingView(NotchViewModel& model, IslandTerminalLink terminal);
    ~NotchHostingView() override;

    // Panel coordinates (y up); clicks count only inside it.
    Rect interactiveRect;

    // Widgets of the open island (header, pane) and of the closed terminal activity, owned elsewhere.
    void setHeaderWidget(Gtk::Widget* widget);
    void setPaneWidget(Gtk::Widget* widget);
    void setClosedTerminalActivityWidget(Gtk::Widget* widget);

    // Re-reads the model and settings and animates towards the new look.
    void refresh();
    // Whether anything drawn can be seen; the visualizer stands still while it cannot.
    void setDisplayActive(bool active);
    // The island's area as drawn right now, for the window's bounding shape (view coordinates).
    NotchPath currentOutline() const;
    bool hasLook() const { return current_.has_value(); }
    // A click at a point in view coordinates; true when the island took it.
    bool click(double x, double y);
    // The accent the island's views take under these settings.
    static Rgb islandAccent(const IslandSettings& settings);

    // Emitted on every frame in which the drawn island changed.
    sigc::signal<void()> islandChanged;
    // Emitted when an animation has come to rest; the frame it ends is drawn before the next event.
    sigc::signal<void()> settled;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    NotchRootView::Inputs inputs() const;
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    Rect drawnFrame() const;
    void placeChildren();
    void drawShadow(cairo_t* cr, const NotchPath& path, double opacity);
    void drawClosedContent(cairo_t* cr, const Rect& island);
    void drawMusicContent(cairo_t* cr);
    bool showsMusicPane() const;
    bool showsMusicActivity() const;
    bool motionNeeded() const;
    void startTicking();
    void updateSecondTimer();
    bool clickMusicContent(double x, double y);

    NotchViewModel& model_;
    IslandTerminalLink terminal_;
    std::optional<NotchRootView::Look> target_;
    std::optional<NotchRootView::Look> current_;
    Spring width_, height_, flare_, radius_, stroke_, shadow_, contentOpacity_{0.16, 1.0};
    guint tickId_ = 0;
    gint64 lastFrameTime_ = 0;
    Gtk::Widget* header_ = nullptr;
    Gtk::Widget* pane_ = nullptr;
    Gtk::Widget* closedActivity_ = nullptr;
    ClosedActivityMotion activityMotion_;
    bool motionShown_ = false;
    bool displayActive_ = true;
    // Frames of the music side's buttons as last drawn, for clicks and help texts.
    std::vector<ModeCapsule::Segment> capsule_;
    std::vector<SleepTimerPane::Button> timerButtons_;
    sigc::connection secondTimer_;
    std::vector<sigc::connection> connections_;
};

} // namespace corvalune::app
