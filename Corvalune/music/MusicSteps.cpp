/*
 * Builds three onboarding pages from GTK widgets and registers a builder for each, so that a page
 * comes into being only when its builder is called. The pages stack their parts through one shared
 * frame. Player switches work on the preferences through bindings that belong to the page, while
 * the login checkbox asks the login item service directly and goes back to the service's own
 * answer when a change fails. Builders and pages hold references into the services, so those must
 * outlive both.
 */
#include "Corvalune/music/MusicSteps.hpp"

#include "Corvalune/widgets/AppLinks.hpp"
#include "Corvalune/widgets/Brand.hpp"
#include "Corvalune/widgets/Card.hpp"
#include "Corvalune/widgets/LinkOpener.hpp"
#include "Corvalune/widgets/SymbolView.hpp"
#include "Corvalune/window/BrandBadge.hpp"
#include "Corvalune/window/NotchIllustration.hpp"
#include "Corvalune/window/StepHeading.hpp"
#include "Corvalune/window/WindowServices.hpp"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <gtkmm/switch.h>

namespace corvalune::app {
namespace {

// The label is managed, so the box it is packed into takes ownership. The limit of 60 characters
// caps its natural width, so long text wraps instead of widening the page.
Gtk::Label* note(const std::string& text)
{
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_line_wrap(true);
    label->set_justify(Gtk::JUSTIFY_CENTER);
    label->set_max_width_chars(60);
    label->get_style_context()->add_class("cv-callout");
    label->get_style_context()->add_class("dim-label");
    return label;
}

Gtk::Box* pointRows()
{
    auto* rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    rows->set_halign(Gtk::ALIGN_START);
    return rows;
}

// Browser step: the symbol at 18 points in violet, then the text.
Gtk::Widget* browserPoint(const std::string& symbol, const std::string& text)
{
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    row->pack_start(*Gtk::manage(new SymbolView(symbol, 18, Brand::violet())), Gtk::PACK_SHRINK);
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->set_line_wrap(true);
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    return row;
}

// How-it-works step: the symbol in a 22-wide box in violet at the default size, then the text.
Gtk::Widget* howItWorksPoint(const std::string& symbol, const std::string& text)
{
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    row->pack_start(*Gtk::manage(new SymbolView(symbol, 13, Brand::violet(), 1.0, 22)), Gtk::PACK_SHRINK);
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->set_line_wrap(true);
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    return row;
}

Gtk::Widget* playerRow(Bindings& bindings, Published<bool>& property, const std::string& title,
                       const std::string& symbol)
{
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    row->set_margin_top(8);
    row->set_margin_bottom(8);
    row->pack_start(*Gtk::manage(new SymbolView(symbol, 14)), Gtk::PACK_SHRINK);
    auto* label = Gtk::manage(new Gtk::Label(title));
    label->set_xalign(0);
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    auto* toggle = bindings.boundSwitch(property);
    // A switch has no text of its own, so assistive tools get the title as its name; the label is
    // tied to it as well.
    toggle->get_accessible()->set_name(title);
    label->set_mnemonic_widget(*toggle);
    row->pack_end(*toggle, Gtk::PACK_SHRINK);
    return row;
}

} // namespace

// Two expanding boxes, one at each end, share the spare height equally, which keeps the items
// between them in the middle. The spacing of 24 also applies between a spacer and the item next to
// it.
MusicStepFrame::MusicStepFrame() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 24)
{
    auto* top = Gtk::manage(new Gtk::Box);
    top->set_vexpand(true);
    pack_start(*top, Gtk::PACK_EXPAND_WIDGET);
    bottom_.set_vexpand(true);
    // Packed from the end, so that items added later with pack_start() land above it; with
    // pack_start() here they would come after the spacer.
    pack_end(bottom_, Gtk::PACK_EXPAND_WIDGET);
}

// Items appear in the order of the calls. They are packed without expanding, because an expanding
// item would take part of the space that the two spacers divide.
void MusicStepFrame::addItem(Gtk::Widget* item) { pack_start(*item, Gtk::PACK_SHRINK); }

PlayersStep::PlayersStep(Preferences& preferences)
{
    addItem(Gtk::manage(new BrandBadge("music.note", 64)));
    addItem(Gtk::manage(new StepHeading(
        "Choose your players", "Corvalune shows what these apps are playing, and controls them from the notch.")));
    auto* rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    rows->pack_start(*playerRow(bindings_, preferences.enableAppleMusic, "Apple Music", "music.note"),
                     Gtk::PACK_SHRINK);
    rows->pack_start(*Gtk::manage(new Gtk::Separator), Gtk::PACK_SHRINK);
    rows->pack_start(*playerRow(bindings_, preferences.enableSpotify, "Spotify", "waveform"), Gtk::PACK_SHRINK);
    auto* frame = card(rows, 14);
    // Comes after card() so that this alignment is the one that stays. Filling the width lets the
    // expanding labels push the switches to the far edge.
    rows->set_halign(Gtk::ALIGN_FILL);
    addItem(frame);
    addItem(note("The first time Corvalune talks to a player, macOS asks for permission. Choose OK \u2014 you can "
                 "change it later in System Settings \u25B8 Privacy & Security \u25B8 Automation."));
}

BrowserStep::BrowserStep()
{
    addItem(Gtk::manage(new BrandBadge("globe", 64)));
    addItem(Gtk::manage(new StepHeading("Music in your browser",
                                        "For music playing in Chrome, add the free Corvalune Bridge extension.")));
    auto* rows = pointRows();
    rows->pack_start(*browserPoint("1.circle.fill", "Add Corvalune Bridge from the Chrome Web Store."),
                     Gtk::PACK_SHRINK);
    rows->pack_start(*browserPoint("2.circle.fill", "Reload any music tabs that were already open."), Gtk::PACK_SHRINK);
    rows->pack_start(*browserPoint("3.circle.fill", "Press play \u2014 the track appears in the notch."),
                     Gtk::PACK_SHRINK);
    addItem(card(rows, 18));

    auto* link = Gtk::manage(new Gtk::Button);
    link->set_relief(Gtk::RELIEF_NONE);
    link->get_style_context()->add_class("cv-link");
    link->set_halign(Gtk::ALIGN_CENTER);
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    auto* text = Gtk::manage(new Gtk::Label("Get the Chrome extension"));
    text->get_style_context()->add_class("cv-headline");
    content->pack_start(*text, Gtk::PACK_SHRINK);
    content->pack_start(*Gtk::manage(new SymbolView("arrow.up.right.square", 13, Brand::violet())), Gtk::PACK_SHRINK);
    link->add(*content);
    link->get_accessible()->set_name("Get the Chrome extension");
    // The raw pointer stays valid here: the handler belongs to the button's own signal and runs
    // only while the button exists.
    link->signal_clicked().connect([link] { LinkOpener::open(*link, AppLinks::chromeExtension()); });
    addItem(link);
    addItem(note("You can skip this if you only use desktop apps. Safari web apps are not supported."));
}

HowItWorksStep::HowItWorksStep(bool initial, LoginItemService& loginItems)
    : loginItems_(loginItems), launchAtLogin_("Open Corvalune automatically when I log in")
{
    addItem(Gtk::manage(new NotchIllustration));
    addItem(Gtk::manage(new StepHeading("Just reach for the notch",
                                        "Corvalune lives in your menu bar and wakes up when music plays.")));
    auto* rows = pointRows();
    rows->pack_start(*howItWorksPoint("cursorarrow.motionlines", "Move the pointer to the notch and it opens."),
                     Gtk::PACK_SHRINK);
    rows->pack_start(*howItWorksPoint("pin", "Click it to keep it open while you work."), Gtk::PACK_SHRINK);
    rows->pack_start(*howItWorksPoint("quote.bubble", "Use the lyrics button to follow along."), Gtk::PACK_SHRINK);
    addItem(card(rows, 18));

    launchAtLogin_.set_active(initial);
    // When the app is not packaged, the box still shows the initial state, but the user cannot
    // change it.
    launchAtLogin_.set_sensitive(loginItems_.isPackaged());
    launchAtLogin_.set_halign(Gtk::ALIGN_CENTER);
    // Connected after set_active(), so that showing the initial state does not reach onToggled()
    // and ask the service for a change nobody made.
    toggled_ = launchAtLogin_.signal_toggled().connect(sigc::mem_fun(*this, &HowItWorksStep::onToggled));
    addItem(&launchAtLogin_);
}

// The checkbox has already flipped when this runs. If the user ticks it and setEnabled(true)
// fails, the state is read again, and a service still reporting off clears the tick.
void HowItWorksStep::onToggled()
{
    if (loginItems_.setEnabled(launchAtLogin_.get_active())) return;
    // Show what the system really has.
    toggled_.block();
    // set_active() emits toggled when the value changes, so without the block this correction
    // would call setEnabled() a second time from inside the handler.
    launchAtLogin_.set_active(loginItemState(loginItems_));
    toggled_.unblock();
}

void registerMusicSteps(WindowServices& services)
{
    services.plugins.setStepBuilder(OnboardingStep::players, [&services]() -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<PlayersStep>(services.preferences);
    });
    services.plugins.setStepBuilder(OnboardingStep::browser,
                                    []() -> std::unique_ptr<Gtk::Widget> { return std::make_unique<BrowserStep>(); });
    services.plugins.setStepBuilder(OnboardingStep::howItWorks, [&services]() -> std::unique_ptr<Gtk::Widget> {
        // The login state is read when the page is built, not at registration, so a change made in
        // between is shown.
        return std::make_unique<HowItWorksStep>(loginItemState(services.loginItems), services.loginItems);
    });
}

} // namespace corvalune::app
