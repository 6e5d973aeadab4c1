/*
 * Lays out the welcome page from top to bottom: the logo, the heading and a card whose rows
 * feature builds from the features table. Empty expanding boxes at both ends take up the spare
 * height, which keeps the content in the middle. When unread settings are passed in, the sentence
 * from unreadNote is added below the card.
 */
#include "Corvalune/window/WelcomeStep.hpp"

#include "Corvalune/widgets/Brand.hpp"
#include "Corvalune/widgets/Card.hpp"
#include "Corvalune/widgets/SymbolView.hpp"
#include "Corvalune/window/LogoImage.hpp"
#include "Corvalune/window/StepHeading.hpp"

#include "platform/UserFolders.hpp"

#include <gtkmm/label.h>

namespace corvalune::app {

const WelcomeStep::Feature WelcomeStep::features[3] = {
    {"apple.terminal", "Terminal", "Your own shell, one hover away, in tabs that keep running."},
    {"sparkles", "Claude Code", "The closed notch shows when it is working, done, or waiting for you."},
    {"iphone", "Phone", "See and type into your tabs from iPhone or Android."},
};

// The row and everything in it are managed, so the container the row is packed into takes
// ownership and the caller deletes nothing.
Gtk::Widget* WelcomeStep::feature(const std::string& symbol, const std::string& title, const std::string& text)
{
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* icon = Gtk::manage(new SymbolView(symbol, 17, Brand::violet(), 1.3, 24));
    // Keeps the symbol level with the title when the text below wraps onto more lines; the default
    // alignment would stretch it over the row's height.
    icon->set_valign(Gtk::ALIGN_START);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    auto* lines = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* heading = Gtk::manage(new Gtk::Label(title));
    heading->set_xalign(0);
    heading->get_style_context()->add_class("cv-headline");
    auto* body = Gtk::manage(new Gtk::Label(text));
    body->set_xalign(0);
    body->set_line_wrap(true);
    body->get_style_context()->add_class("dim-label");
    lines->pack_start(*heading, Gtk::PACK_SHRINK);
    lines->pack_start(*body, Gtk::PACK_SHRINK);
    row->pack_start(*lines, Gtk::PACK_EXPAND_WIDGET);
    return row;
}

std::string WelcomeStep::unreadNote(const UserDefaults::Unread& unread, const std::string& home)
{
    std::string where = unread.keptAt.string();
    // The slash after the home folder is part of the test, so with home "/home/u" a path under
    // "/home/u2" stays whole. The cut is made before that slash: "/home/u/a" becomes "~/a".
    if (!home.empty() && home != "/" && where.starts_with(home + "/")) where = "~" + where.substr(home.size());
    return "Your earlier settings could not be read; they are kept in " + where + ".";
}

WelcomeStep::WelcomeStep(const std::optional<UserDefaults::Unread>& unreadSettings)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 26)
{
    auto* top = Gtk::manage(new Gtk::Box);
    // This box and its twin at the end both expand, so they share the free height between them;
    // with only one, the content would be pushed to an edge.
    top->set_vexpand(true);
    pack_start(*top, Gtk::PACK_EXPAND_WIDGET);
    // The logo may be null; the page then starts with the heading.
    if (auto* logo = LogoImage::make(110)) {
        logo->get_style_context()->add_class("cv-logo");
        pack_start(*logo, Gtk::PACK_SHRINK);
    }
    pack_start(*Gtk::manage(new StepHeading("Welcome to Corvalune Terminal",
                                            "Your terminal and Claude Code, right in your notch.")),
               Gtk::PACK_SHRINK);
    auto* rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14));
    for (const auto& f : features) rows->pack_start(*feature(f.symbol, f.title, f.text), Gtk::PACK_SHRINK);
    pack_start(*card(rows, 18), Gtk::PACK_SHRINK);
    if (unreadSettings) {
        // Otherwise the user only sees the welcome again and wonders where their settings went.
        auto* note = Gtk::manage(new Gtk::Label(unreadNote(*unreadSettings, UserFolders::current().home())));
        // The note holds a path of unknown length, so it wraps instead of setting the page's
        // width.
        note->set_line_wrap(true);
        note->set_justify(Gtk::JUSTIFY_CENTER);
        note->get_style_context()->add_class("dim-label");
        note->get_style_context()->add_class("cv-callout");
        pack_start(*note, Gtk::PACK_SHRINK);
    }
    auto* bottom = Gtk::manage(new Gtk::Box);
    bottom->set_vexpand(true);
    pack_start(*bottom, Gtk::PACK_EXPAND_WIDGET);
}

} // namespace corvalune::app
