/*
 * Shows the current tab's terminal view in one container, with a tab-name flash and a
 * lost-connection text laid over it. Observers connected in the constructor carry changes of the
 * tab model and the theme into hostCurrent, updateLostLabel and applyTheme. Mapping the pane runs
 * appeared, which claims the size and, when no tab is current, opens the first one after a painted
 * frame. Keys come by another way: a handler on the enclosing window offers them to the tab model
 * before the terminal gets them.
 */
#include "Corvalune/terminal/TerminalPane.hpp"

#include "Corvalune/terminal/KeyChord.hpp"
#include "Corvalune/terminal/TerminalDebugDump.hpp"
#include "Corvalune/terminal/TerminalTheme.hpp"
#include "Corvalune/terminal/VteTerminalView.hpp"

#include <glibmm/main.h>
#include <gtkmm/window.h>

namespace corvalune::app {

Rgb TerminalPane::background(const std::string& themeID)
{
    auto rgb = TerminalTheme::rgb(TerminalTheme::named(themeID).background);
    if (!rgb) return {1, 1, 1, 1};
    // Bytes become fractions of one: 255 gives 1.0 and 51 gives 0.2.
    return {rgb->red / 255.0, rgb->green / 255.0, rgb->blue / 255.0, 1};
}

TerminalPane::TerminalPane(const Rgb& accent, TerminalSessions& sessions, TerminalPreferences& preferences)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), accent_(accent), sessions_(sessions), preferences_(preferences),
      strip_(accent, sessions)
{
    set_name("terminal-pane");
    pack_start(strip_, false, false);
    container_.set_hexpand(true);
    container_.set_vexpand(true);
    area_.add(container_);
    area_.add_overlay(flashView_);
    // Clicks on the overlay go through to the terminal below; the lost-connection label is set up
    // the same way.
    area_.set_overlay_pass_through(flashView_, true);
    lostLabel_.set_text(lostConnectionText); // plain text, never markup
    lostLabel_.set_line_wrap(true);
    lostLabel_.set_justify(Gtk::JUSTIFY_CENTER);
    lostLabel_.set_halign(Gtk::ALIGN_CENTER);
    lostLabel_.set_valign(Gtk::ALIGN_CENTER);
    lostLabel_.set_margin_start(24);
    lostLabel_.set_margin_end(24);
    lostLabel_.set_name("terminal-lost-connection");
    area_.add_overlay(lostLabel_);
    area_.set_overlay_pass_through(lostLabel_, true);
    pack_start(area_, true, true);
    applyTheme(preferences_.themeID.get());
    show_all_children();
    // Comes after show_all_children, so a later show_all on a parent no longer reaches the label
    // and updateLostLabel alone decides whether it shows.
    lostLabel_.set_no_show_all(true);

    // The callbacks capture this, and the tab model and settings are only referenced, so the
    // connections are kept for the destructor to cut.
    observers_.push_back(sessions_.sessions.changed().connect([this](const auto&) { hostCurrent(); }));
    observers_.push_back(sessions_.currentID.changed().connect([this](const auto& id) { currentChanged(id); }));
    observers_.push_back(sessions_.connectionLost.changed().connect([this](bool) { updateLostLabel(); }));
    observers_.push_back(preferences_.themeID.changed().connect([this](const std::string& id) { applyTheme(id); }));
    // Takes in a tab that is already current, and corrects the label's visibility, which
    // show_all_children has just turned on.
    hostCurrent();
    TerminalDebugDump::attach(*this);
}

TerminalPane::~TerminalPane()
{
    // The timer, key, model and frame callbacks all point at this pane, so they are cut while its
    // members still exist. The container then lets go of the view, which the tab holds too.
    TerminalDebugDump::detach(*this);
    flashTask_.disconnect();
    keyMonitor_.disconnect();
    for (auto& c : observers_) c.disconnect();
    stopWaitingForFirstFrame();
    container_.releaseTerminal();
}

void TerminalPane::setAccent(const Rgb& accent)
{
    accent_ = accent;
    strip_.setAccent(accent);
    flashView_.setAccent(accent);
}

// No current tab, or one whose view is not a VteTerminalView, empties the container.
void TerminalPane::hostCurrent()
{
    auto tab = sessions_.current();
    auto view = tab ? std::dynamic_pointer_cast<VteTerminalView>(tab->view) : nullptr;
    if (view)
        container_.host(view);
    else
        container_.releaseTerminal();
    updateLostLabel();
}

// Needs both conditions: a new tab hides the text through hostCurrent even while connectionLost is
// still true.
void TerminalPane::updateLostLabel() { lostLabel_.set_visible(sessions_.connectionLost.get() && !sessions_.current()); }

// The terminal area's background, and the lost-connection text in the theme's own foreground.
void TerminalPane::applyTheme(const std::string& themeID)
{
    container_.setBackground(background(themeID));
    const auto rgb = TerminalTheme::rgb(TerminalTheme::named(themeID).foreground);
    Gdk::RGBA colour;
    if (rgb)
        colour.set_rgba(rgb->red / 255.0, rgb->green / 255.0, rgb->blue / 255.0, 0.75);
    else
        colour.set_rgba(0.5, 0.5, 0.5, 1);
    lostLabel_.override_color(colour);
}

void TerminalPane::on_map()
{
    Gtk::Box::on_map();
    appeared();
}

// May run more than once, since it is public and also called on each map; a wait already under way
// is kept rather than started again.
void TerminalPane::appeared()
{
    sessions_.claimSize(std::nullopt);
    if (sessions_.current()) return;
    // Making the first tab's view takes a while (its font is measured): the pane's first frame comes
    // first, so the island starts opening at once, while the daemon the tab needs is already starting.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
    if (clock && clock == firstTabClock_) return;
    // A wait on another window's clock (the pane moved) would never end.
    stopWaitingForFirstFrame();
    // Runs ahead of the wait so the preparation overlaps with the first frame. Without a frame
    // clock there is no frame to wait for, and the tab opens at once.
    sessions_.prepareFirstTab();
    if (!clock) {
        sessions_.openFirstTab();
        return;
    }
    // The reference keeps the clock alive until stopWaitingForFirstFrame has disconnected the
    // handler from it.
    firstTabClock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
    firstTabHandler_ = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer pane) {
                                            static_cast<TerminalPane*>(pane)->firstFramePainted();
                                        }),
                                        this);
    // Asks for a paint, because after-paint would not come if nothing else needed drawing.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

// The wait ends first, so later frames don't open further tabs. Opening is left to an idle call,
// outside the clock's signal, and track_obj drops that call if the pane is destroyed before it
// runs.
void TerminalPane::firstFramePainted()
{
    stopWaitingForFirstFrame();
    Glib::signal_idle().connect_once(sigc::track_obj([this] { sessions_.openFirstTab(); }, *this));
}

// Does nothing when no wait is on. The handler goes before the reference, which may be the last
// one, and the cleared pointer lets appeared wait on the same clock again.
void TerminalPane::stopWaitingForFirstFrame()
{
    if (!firstTabClock_) return;
    g_signal_handler_disconnect(firstTabClock_, firstTabHandler_);
    g_object_unref(firstTabClock_);
    firstTabClock_ = nullptr;
    firstTabHandler_ = 0;
}

// A switch between two or more tabs names the new tab for 0.9 s after the last switch.
void TerminalPane::currentChanged(const std::optional<Uuid>& id)
{
    // Precedes the early returns, so the container follows the model even when no tab is current
    // or only one exists.
    hostCurrent();
    if (!id) return;
    if (sessions_.sessions.get().size() < 2) return;
    // Drops the earlier timer: with switches at 0 s and 0.5 s the flash ends at 1.4 s, not at 0.9
    // s.
    flashTask_.disconnect();
    flash_ = id;
    const auto& list = sessions_.sessions.get();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->id == *id) flashView_.show(list[i], i, accent_);
    flashTask_ = Glib::signal_timeout().connect(
        [this] {
            // The false returned after this makes the timeout run only once.
            endFlash();
            return false;
        },
        flashMilliseconds);
}

void TerminalPane::endFlash()
{
    flash_.reset();
    flashView_.dismiss();
}

void TerminalPane::on_hierarchy_changed(Gtk::Widget* previousToplevel)
{
    Gtk::Box::on_hierarchy_changed(previousToplevel);
    // Drops the old window's handler before looking for a new one, so a pane that moved or was
    // taken out no longer sees that window's keys.
    keyMonitor_.disconnect();
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (!window || !window->get_is_toplevel()) return;
    // Connected ahead of the window's own handler, so shortcuts are seen before the terminal gets the key.
    keyMonitor_ = window->signal_key_press_event().connect(sigc::mem_fun(*this, &TerminalPane::keyPressed), false);
}

// A true result from the tab model stops the key here; false lets it go on to the terminal.
bool TerminalPane::keyPressed(GdkEventKey* event)
{
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (!window) return false;
    const bool windowIsKey = window->is_active() || window->has_toplevel_focus();
    // Lets the model ask whether a view is the one these keys belong to: it must sit in the same
    // toplevel as this pane, and that window must have the focus.
    auto inCurrentKeyWindow = [window, windowIsKey](TerminalView* view) {
        if (!view) return windowIsKey; // no tab: the pane's own window
        auto* real = dynamic_cast<VteTerminalView*>(view);
        if (!real || !view->isInWindow()) return false;
        return gtk_widget_get_toplevel(real->widget()) == GTK_WIDGET(window->gobj()) && windowIsKey;
    };
    return sessions_.handleKeyDown(KeyChord::fromEvent(event), inCurrentKeyWindow);
}

// The managed widget belongs to the container it is added to and is destroyed with it.
Gtk::Widget* TerminalPaneHost::make(const Rgb& accent)
{
    return Gtk::manage(new TerminalPane(accent, TerminalSessions::shared(), TerminalPreferences::shared()));
}

} // namespace corvalune::app
