#pragma once
// The panel's only child: draws the island (outline, stroke, shadow) with Cairo, animates it between sizes
// with a spring, hosts the parts the app puts into it (each pane's header and body, the closed island's
// content), and takes clicks on the island.

#include "Corvalune/base/IslandPart.hpp"
#include "Corvalune/base/NotchShape.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/drawing/Easing.hpp"
#include "Corvalune/drawing/FramePacer.hpp"
#include "Corvalune/drawing/Spring.hpp"
#include "Corvalune/shell/IslandServices.hpp"
#include "Corvalune/shell/NotchRootView.hpp"
#include "Corvalune/shell/NotchViewModel.hpp"

#include <gtkmm/fixed.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace corvalune::app {

class NotchHostingView : public Gtk::Fixed {
public:
    NotchHostingView(NotchViewModel& model, IslandTerminalLink terminal);
    ~NotchHostingView() override;

    // Panel coordinates (y up); clicks count only inside it.
    Rect interactiveRect;

    // What a pane of the open island shows: the header row and the body below it (either may be none).
    void setPaneParts(IslandPane pane, std::shared_ptr<IslandPart> header, std::shared_ptr<IslandPart> body);
    // What the closed island shows for a kind of closed content (one part may serve several).
    void setClosedPart(NotchRootView::ClosedContent content, std::shared_ptr<IslandPart> part);

    // Re-reads the model and settings and animates towards the new look.
    void refresh();
    // Whether anything drawn can be seen; parts stand still while it cannot, and on its return move on by
    // the time it was away.
    void setDisplayActive(bool active);
    // The monotonic seconds that time away is measured by; the system's unless a test turns its own.
    void setClock(std::function<double()> seconds) { clock_ = std::move(seconds); }
    // The island's area as drawn right now, for the window's bounding shape (view coordinates).
    NotchPath currentOutline() const;
    bool hasLook() const { return current_.has_value(); }
    // The part of the view the panel's window must cover now (view coordinates, whole pixels).
    Rect shownRect() const;
    // The island's own body as drawn now and as it is headed, without flare or shadow (view coordinates,
    // whole pixels): where a display server routes clicks by the window's rectangle alone, all the window
    // may cover.
    Rect bodyRect() const;
    // Whether the island is moving between looks.
    bool isAnimating() const;
    // A click at a point in view coordinates; true when the island took it.
    bool click(double x, double y);
    // The button that clicked went up.
    void buttonReleased();
    // The wheel turned by `dy` (down is positive) over a point in view coordinates; true when a drawn part
    // of the open island scrolled.
    bool scroll(double x, double y, double dy);
    // One frame of the animations, `seconds` after the last; false once everything has come to rest. The
    // frame clock drives it.
    bool advance(double seconds);
    // The island's springs: every change but closing, and closing.
    static constexpr double springResponse = 0.42;
    static constexpr double springDampingFraction = 0.78;
    static constexpr double closeResponse = 0.36;
    static constexpr double closeDampingFraction = 0.82;
    // How long the open island's content takes to fade in or out.
    static constexpr double openContentFadeSeconds = 0.16;
    // How long the closed island's content takes to fade in or out.
    static constexpr double closedFadeSeconds = 0.16;
    // How long a banner of the closed island takes to fade in or out.
    static constexpr double peekFadeSeconds = 0.2;
    // The opacity of a drawn closed content now: it fades in and out rather than appearing and vanishing.
    double drawnClosedOpacity(NotchRootView::ClosedContent content) const;
    // The accent the island's views take under these settings.
    static Rgb islandAccent(const IslandSettings& settings);

    // Emitted on every frame in which the drawn island changed.
    sigc::signal<void()> islandChanged;
    // Emitted when an animation has come to rest; the frame it ends is drawn before the next event.
    sigc::signal<void()> settled;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    struct PaneParts {
        std::shared_ptr<IslandPart> header;
        std::shared_ptr<IslandPart> body;
    };

    NotchRootView::Inputs inputs() const;
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    Rect drawnFrame() const;
    void placeChildren();
    EaseOut& closedFade(Gtk::Widget* widget);
    bool closedFadesSettled() const;
    void drawShadow(cairo_t* cr, const NotchPath& path, double opacity);
    void drawClosedContent(cairo_t* cr, const Rect& island);
    void drawOpenContent(cairo_t* cr);
    // The parts of the pane shown now, when the open island shows them.
    const PaneParts* shownPaneParts() const;
    // Whether the open island shows a pane with a drawn part.
    bool drawsOpenPane() const;
    IslandPart::Frame openFrame(bool header) const;
    IslandPart* shownClosedPart() const;
    IslandPart::Frame closedFrame(const Rect& island, NotchRootView::ClosedContent content) const;
    void updateDrawnFades();
    bool showsMotion() const;
    bool motionNeeded() const;
    bool openPaneMoving() const;
    void startTicking();
    void updateSecondTimer();
    bool clickOpenContent(double x, double y);
    // Every part once, open and closed; and the widgets among them.
    std::vector<IslandPart*> allParts() const;
    std::vector<Gtk::Widget*> openWidgets() const;
    void adopt(const std::shared_ptr<IslandPart>& part);
    void release(const std::shared_ptr<IslandPart>& part);

    NotchViewModel& model_;
    IslandTerminalLink terminal_;
    std::optional<NotchRootView::Look> target_;
    std::optional<NotchRootView::Look> current_;
    Spring width_, height_, flare_, radius_, stroke_, shadow_;
    // The open content comes and goes eased out, not on the island's springs.
    EaseOut contentOpacity_{openContentFadeSeconds};
    // The state the springs were last set moving for: closing moves on springs of its own.
    NotchState springsState_ = NotchState::closed;
    guint tickId_ = 0;
    gint64 lastFrameTime_ = 0;
    // The parts' own time: frames at most 30 a second, counted while the display is in use and caught up
    // with the time it was away.
    double partsTime_ = 0;
    FramePacer partsPacer_;
    double awaySince_ = 0;
    std::function<double()> clock_;
    std::map<IslandPane, PaneParts> paneParts_;
    std::map<NotchRootView::ClosedContent, std::shared_ptr<IslandPart>> closedParts_;
    // The opacity of each closed part's widget: it fades in and out rather than appearing and vanishing.
    std::map<Gtk::Widget*, EaseOut> closedFades_;
    // The same for the closed contents drawn by their parts, and the banner as last shown, drawn while it
    // fades out.
    std::map<NotchRootView::ClosedContent, EaseOut> drawnFades_;
    std::optional<NotchPeek> lastPeek_;
    std::map<IslandPart*, sigc::connection> partChanged_;
    // Drawn parts of the open island as last drawn: only they answer clicks and help.
    std::set<const IslandPart*> drawnOpenParts_;
    bool motionShown_ = false;
    bool displayActive_ = true;
    sigc::connection secondTimer_;
    std::vector<sigc::connection> connections_;
};

} // namespace corvalune::app
