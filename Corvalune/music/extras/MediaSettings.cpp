/*
 * Builds the Media form in the constructor and keeps its dependent rows in step with the switches.
 * Plain switches are bound straight to their preferences, while the port field passes through
 * parsePort() before anything is written. Three of the switches also decide what else is visible,
 * and updateVisibility() works all of that out afresh from the preferences and the permission. It
 * runs at the end of construction, from the bindings on those switches and each time the page is
 * mapped, so no separate visibility state has to be kept.
 */
#include "Corvalune/music/extras/MediaSettings.hpp"

#include "Corvalune/music/extras/WidgetTint.hpp"
#include "Corvalune/widgets/AppLinks.hpp"
#include "Corvalune/widgets/LinkOpener.hpp"
#include "Corvalune/widgets/PageHeader.hpp"

#include <glibmm/markup.h>
#include <gtkmm/image.h>
#include <gtkmm/linkbutton.h>

#include <charconv>

namespace corvalune::app {

namespace {

// The label is managed, so the container it is packed into owns it. The limit of 60 characters
// keeps a long wrapped text from asking for the width of a single line. With markup on, the text
// goes through boldMarkup(), so only double asterisks format it and other special characters show
// as typed. A null style adds no second class.
Gtk::Label* caption(const std::string& text, bool markup = false, const char* style = "dim-label")
{
    auto* label = Gtk::manage(new Gtk::Label);
    if (markup)
        label->set_markup(MediaSettings::boldMarkup(text));
    else
        label->set_text(text);
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_max_width_chars(60);
    label->get_style_context()->add_class("cv-caption");
    if (style) label->get_style_context()->add_class(style);
    return label;
}

// The colour is applied to the icon and the label separately, so both parts of the status line
// match.
Gtk::Box* symbolLabel(const char* icon, const std::string& text, const char* colour)
{
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    auto* image = Gtk::manage(new Gtk::Image);
    image->set_from_icon_name(icon, Gtk::ICON_SIZE_MENU);
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->get_style_context()->add_class("cv-caption");
    WidgetTint::apply(*image, colour);
    WidgetTint::apply(*label, colour);
    box->pack_start(*image, Gtk::PACK_SHRINK);
    box->pack_start(*label, Gtk::PACK_SHRINK);
    return box;
}

} // namespace

// The whole text has to be consumed: "8080" gives 8080, while "80a" stops early and gives none, as
// do a leading space or plus sign and a number too large for 64 bits. The range is not checked
// here, so "-5" gives −5 and "70000" gives 70000.
std::optional<std::int64_t> MediaSettings::parsePort(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string MediaSettings::boldMarkup(const std::string& text)
{
    std::string out;
    bool bold = false;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find("**", from);
        // Each piece is escaped on its own, before the tags are added, so the tags stay markup. "a
        // **b** & c" becomes "a <b>b</b> &amp; c".
        out += Glib::Markup::escape_text(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        out += bold ? "</b>" : "<b>";
        bold = !bold;
        from = at + 2;
    }
    // An odd number of markers would leave the tag open, and Pango rejects markup that is not well
    // formed.
    if (bold) out += "</b>";
    return out;
}

// A null permission is replaced by the untrusted one, so updateVisibility() can ask it without a
// check. The preferences are held by reference and have to outlive the page.
MediaSettings::MediaSettings(Preferences& preferences, std::shared_ptr<AccessibilityTrust> permission, Actions actions)
    : preferences_(preferences), permission_(permission ? std::move(permission) : AccessibilityTrust::untrusted()),
      actions_(std::move(actions))
{
    addHeader(Gtk::manage(new PageHeader(AppPage::media)));

    // This desktop asks no permission before one app talks to another, so the footer says only what happens.
    auto& players = addSection("Players", "Corvalune asks each player what it is playing and passes on your play, "
                                          "pause and skip.");
    players.addRow("Apple Music", bindings.boundSwitch(preferences.enableAppleMusic));
    players.addRow("Spotify", bindings.boundSwitch(preferences.enableSpotify));

    auto& browser = addSection("Browser", "The free Corvalune Bridge extension shows music playing in Chrome, with "
                                          "the exact track, artwork and working controls. Corvalune listens on "
                                          "127.0.0.1 only \u2014 nothing leaves this computer.");
    browser.addRow("Accept reports from the Chrome extension", bindings.boundSwitch(preferences.enableBrowserBridge));
    port_.set_width_chars(7);
    port_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    port_.get_accessible()->set_name("Port");
    // Whole numbers only, written when the field is committed (Enter, or leaving it), not at each keystroke
    // on the way to it; the engine keeps the port within 0...65535 when it listens.
    auto& port = bindings.add([this, &preferences] { port_.set_text(std::to_string(preferences.bridgePort.get())); });
    // Text that does not parse writes nothing, and neither does an unchanged number, so leaving
    // the field untouched does not set the preference again. Enter followed by leaving the field
    // runs this twice, and the second run finds the value already stored.
    auto commit = [this, &preferences] {
        if (auto value = parsePort(port_.get_text()); value && *value != preferences.bridgePort.get())
            preferences.bridgePort = *value;
    };
    port.guard(port_.signal_activate().connect(commit));
    port.guard(port_.signal_focus_out_event().connect([commit](GdkEventFocus*) {
        commit();
        // False reports the event as not consumed, so GTK's other handling of the focus change can
        // still go on.
        return false;
    }));
    port.follow(preferences.bridgePort);
    port.sync();
    portRow_ = browser.addRow("Port", &port_);
    auto* link = Gtk::manage(new Gtk::Button("Get Corvalune Bridge"));
    link->set_relief(Gtk::RELIEF_NONE);
    link->get_style_context()->add_class("cv-link");
    // The button owns this handler, so the captured pointer is valid whenever it runs. Without an
    // action from the host, the extension's page is opened through LinkOpener instead.
    link->signal_clicked().connect([this, link] {
        if (actions_.openExtensionPage)
            actions_.openExtensionPage();
        else
            LinkOpener::open(*link, AppLinks::chromeExtension());
    });
    extensionRow_ = browser.addRow("Extension", link);

    auto& playback = addSection("Browser playback");
    playback.addRow("Read and control music tabs directly", bindings.boundSwitch(preferences.enableBrowserScripting));
    auto* scripting = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    scripting->pack_start(*caption("Corvalune asks the browser to run a small script in the tab that is playing. That "
                                   "is what gives the exact track, album art, a real timeline and working play/pause "
                                   "\u2014 without the Accessibility permission."),
                          Gtk::PACK_SHRINK);
    // Kept in a member because updateVisibility() shows it only while browser scripting is
    // switched on; the caption above it stays in either case.
    chromeHint_ =
        caption("Chrome needs **View \u25B8 Developer \u25B8 Allow JavaScript from Apple Events** switched on. "
                "Safari has the same switch in its Develop menu.",
                true);
    scripting->pack_start(*chromeHint_, Gtk::PACK_SHRINK);
    playback.addWidgetRow(scripting);

    auto& everything = addSection("Everything else");
    everything.addRow("Detect anything else that is playing", bindings.boundSwitch(preferences.enableSystemPlayer));
    auto* system = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    system->pack_start(
        *caption("Covers music in a browser tab, Safari and Chrome web apps, and players like VLC or "
                 "IINA. Corvalune spots whichever app is producing sound \u2014 no permission needed for "
                 "that part."),
        Gtk::PACK_SHRINK);
    // Holds both permission states, of which one is shown at a time. Hiding this box hides the two
    // together when the system player is switched off, while the caption packed before it stays.
    status_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    granted_ =
        symbolLabel("emblem-ok-symbolic",
                    "Accessibility granted \u2014 track names, timeline and controls are available", WidgetTint::green);
    missing_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    missing_->pack_start(*symbolLabel("dialog-warning-symbolic", "Accessibility not granted", WidgetTint::orange),
                         Gtk::PACK_SHRINK);
    missing_->pack_start(*caption("Without it Corvalune can still show which app is playing, but not the track name, "
                                  "timeline or controls."),
                         Gtk::PACK_SHRINK);
    // Builds of this system are never re-signed per build, so the note for ad-hoc signed builds has no place.
    auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* open = Gtk::manage(new Gtk::Button("Open Accessibility settings"));
    auto* reveal = Gtk::manage(new Gtk::Button("Show Corvalune in Files"));
    open->signal_clicked().connect([this] {
        // Tested at the click because the host may leave an action empty, and calling an empty
        // std::function throws.
        if (actions_.openAccessibilitySettings) actions_.openAccessibilitySettings();
    });
    reveal->signal_clicked().connect([this] {
        if (actions_.revealApp) actions_.revealApp();
    });
    buttons->pack_start(*open, Gtk::PACK_SHRINK);
    buttons->pack_start(*reveal, Gtk::PACK_SHRINK);
    missing_->pack_start(*buttons, Gtk::PACK_SHRINK);
    missing_->pack_start(
        *caption("Status updates by itself \u2014 there is nothing to re-check.", false, "cv-tertiary"),
        Gtk::PACK_SHRINK);
    status_->pack_start(*granted_, Gtk::PACK_SHRINK);
    status_->pack_start(*missing_, Gtk::PACK_SHRINK);
    system->pack_start(*status_, Gtk::PACK_SHRINK);
    everything.addWidgetRow(system);
    everything.addRow("Also use media keys when nothing is detected",
                      bindings.boundSwitch(preferences.enableMediaKeys));

    // Only these three switches have rows or hints that depend on them; the others need no
    // visibility update.
    for (Published<bool>* property :
         {&preferences.enableBrowserBridge, &preferences.enableBrowserScripting, &preferences.enableSystemPlayer})
        bindings.add([this] { updateVisibility(); }).follow(*property);
    // The connection is kept so that the destructor can cut it.
    mapped_ = signal_map().connect(sigc::mem_fun(*this, &MediaSettings::refreshPermission));
    // Everything is shown once, then the parts whose switch is off are hidden again. They are also
    // marked, so a later show_all() from the host does not bring them back.
    show_all();
    updateVisibility();
}

// Cuts the map handler while the members it reaches through updateVisibility() still exist.
MediaSettings::~MediaSettings() { mapped_.disconnect(); }

void MediaSettings::showWhile(Gtk::Widget& widget, bool shown)
{
    // The flag has to be cleared before show_all(), which does nothing on a widget that still
    // carries it. When hiding, it stays set so that a parent's show_all() skips the widget.
    widget.set_no_show_all(!shown);
    if (shown)
        widget.show_all();
    else
        widget.hide();
}

void MediaSettings::refreshPermission() { updateVisibility(); }

void MediaSettings::updateVisibility()
{
    const bool bridge = preferences_.enableBrowserBridge.get();
    showWhile(*portRow_, bridge);
    showWhile(*extensionRow_, bridge);
    showWhile(*chromeHint_, preferences_.enableBrowserScripting.get());
    const bool system = preferences_.enableSystemPlayer.get();
    // This comes before the two boxes inside it, because its show_all() also shows any child that
    // is not marked. The calls below then settle which of the two remains.
    showWhile(*status_, system);
    // With the system player off, the permission is not asked and the inner boxes keep their last
    // state, unseen inside the hidden box. Switching it on runs this again and sets them anew.
    if (system) {
        const bool granted = permission_->isTrusted();
        showWhile(*granted_, granted);
        showWhile(*missing_, !granted);
    }
}

} // namespace corvalune::app
