/*
 * Fills a form page with three sections: the app's identity, the help links and the setup button.
 * The links go through one row builder, whose clicks end in LinkOpener. The setup button opens
 * nothing itself: it sets a flag in the shared navigation, and whoever watches that flag changes
 * the view.
 */
#include "Corvalune/window/AboutView.hpp"

#include "Corvalune/base/AppInfo.hpp"
#include "Corvalune/widgets/AppLinks.hpp"
#include "Corvalune/widgets/LinkOpener.hpp"
#include "Corvalune/widgets/SymbolView.hpp"
#include "Corvalune/window/AppNavigation.hpp"
#include "Corvalune/window/LogoImage.hpp"

#include <gtkmm/button.h>

namespace corvalune::app {

std::string AboutView::versionText(const std::string& version, const std::string& build)
{
    return "Version " + version + " (" + build + ")";
}

Gtk::Widget* AboutView::linkRow(const std::string& title, const std::string& symbol, const std::string& url)
{
    auto* button = Gtk::manage(new Gtk::Button);
    button->set_relief(Gtk::RELIEF_NONE);
    button->get_style_context()->add_class("cv-link-row");
    // Together with the expanding label below, this keeps the arrow at the trailing edge.
    button->set_hexpand(true);
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    content->pack_start(*Gtk::manage(new SymbolView(symbol, 14)), Gtk::PACK_SHRINK);
    auto* label = Gtk::manage(new Gtk::Label(title));
    label->set_xalign(0);
    content->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    auto* arrow = Gtk::manage(new SymbolView("arrow.up.right", 9));
    arrow->get_style_context()->add_class("cv-tertiary");
    content->pack_end(*arrow, Gtk::PACK_SHRINK);
    button->add(*content);
    // The button's child is a box, not a text label, so its accessible name is set by hand.
    button->get_accessible()->set_name(title);
    // The address is copied into the handler, as the caller's string may be gone by the time of a
    // click.
    button->signal_clicked().connect([button, url] { LinkOpener::open(*button, url); });
    return button;
}

AboutView::AboutView(AppNavigation& navigation)
{
    auto& identity = addSection();
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
    row->set_margin_top(6);
    row->set_margin_bottom(6);
    // Without a logo the row simply starts with the text lines.
    if (auto* logo = LogoImage::make(52)) row->pack_start(*logo, Gtk::PACK_SHRINK);
    auto* lines = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 3));
    lines->set_valign(Gtk::ALIGN_CENTER);
    auto* name = Gtk::manage(new Gtk::Label("Corvalune Terminal"));
    name->get_style_context()->add_class("cv-title2");
    name->get_style_context()->add_class("cv-bold");
    auto* tagline = Gtk::manage(new Gtk::Label("Your terminal and Claude Code, right in your notch."));
    tagline->get_style_context()->add_class("dim-label");
    auto* version = Gtk::manage(new Gtk::Label(versionText(AppInfo::version(), AppInfo::build())));
    version->get_style_context()->add_class("cv-caption");
    version->get_style_context()->add_class("cv-tertiary");
    version->set_selectable(true);
    // Making a label selectable also makes it focusable, so this has to come second; the text can
    // be selected with the pointer while Tab skips it.
    version->set_can_focus(false);
    for (auto* label : {name, tagline, version}) {
        label->set_xalign(0);
        lines->pack_start(*label, Gtk::PACK_SHRINK);
    }
    row->pack_start(*lines, Gtk::PACK_EXPAND_WIDGET);
    identity.addWidgetRow(row);

    auto& help = addSection("Help");
    help.addWidgetRow(linkRow("Help & Support", "questionmark.circle", AppLinks::support()));
    help.addWidgetRow(linkRow("Privacy Policy", "hand.raised", AppLinks::privacy()));

    auto& setup =
        addSection("", "Walks through the terminal, Claude Code and the phone again. Your settings are kept.");
    // The click handler below keeps a reference to the navigation, which must therefore outlive
    // this page.
    auto* again = Gtk::manage(new Gtk::Button("Run Setup Again"));
    // The list of steps stays as it is: a what's-new flow left through the menu comes back as it was.
    again->signal_clicked().connect([&navigation] { navigation.isOnboarding = true; });
    // The button has a text of its own, so addRow leaves its accessible name alone.
    setup.addRow("Setup", again, "wand.and.stars");
}

} // namespace corvalune::app
