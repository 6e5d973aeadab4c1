/*
 * Keeps a sidebar and a detail area in step with navigation_.page, which is the single record of
 * the current page. A click goes through onRowSelected(), which only writes that value; its change
 * signal then runs onPageChanged(), which selects the row and shows the page. A page change made
 * elsewhere enters at the same signal, so both routes end alike. Selections made by code are
 * blocked from writing back.
 */
#include "Corvalune/window/MainView.hpp"

#include "Corvalune/widgets/SymbolView.hpp"
#include "Corvalune/window/AboutView.hpp"
#include "Corvalune/window/AppNavigation.hpp"
#include "Corvalune/window/AppearanceSettings.hpp"
#include "Corvalune/window/GeneralSettings.hpp"
#include "Corvalune/window/WindowServices.hpp"

#include <gtkmm/label.h>

namespace corvalune::app {

MainView::MainView(AppNavigation& navigation, WindowServices& services, bool hasBattery)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), navigation_(navigation), services_(services),
      sections_(AppPage::sidebar(edition, hasBattery, true)), divider_(Gtk::ORIENTATION_VERTICAL),
      detail_(Gtk::STACK_TRANSITION_TYPE_NONE, 0)
{
    sidebar_.set_selection_mode(Gtk::SELECTION_BROWSE);
    sidebar_.get_style_context()->add_class("cv-sidebar");
    sidebar_.get_accessible()->set_name("Sidebar");
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        for (AppPage page : sections_[s]) {
            auto* item = row(page);
            // Both maps are keyed by the row pointer: pages_ turns a click into a page, sectionOf_
            // lets the header function find section borders.
            pages_[item] = page;
            sectionOf_[item] = s;
            sidebar_.append(*item);
        }
    }
    // "Settings" above the first row of the middle section, a gap above the last section.
    sidebar_.set_header_func([this](Gtk::ListBoxRow* item, Gtk::ListBoxRow* before) {
        const std::size_t section = sectionOf_[item];
        // The first row has no predecessor; any other row starts a section when the row before it
        // belongs to a different one.
        const bool first = !before || sectionOf_[before] != section;
        if (!first || section == 0) {
            // GTK may call this again for a row that already has a header, so rows without one
            // clear it explicitly.
            item->unset_header();
            return;
        }
        if (section == 1) {
            auto* header = Gtk::manage(new Gtk::Label("Settings"));
            header->set_xalign(0);
            header->get_style_context()->add_class("cv-sidebar-header");
            item->set_header(*header);
        } else {
            auto* spacer = Gtk::manage(new Gtk::Box);
            spacer->get_style_context()->add_class("cv-sidebar-spacer");
            item->set_header(*spacer);
        }
    });
    sidebarScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Wide enough for "About Corvalune Terminal" in full (the column may be 180 to 240 wide).
    sidebarScroll_.set_size_request(230, -1);
    sidebar_.set_margin_top(10);
    sidebarScroll_.get_style_context()->add_class("cv-sidebar");
    sidebarScroll_.add(sidebar_);
    pack_start(sidebarScroll_, Gtk::PACK_SHRINK);
    pack_start(divider_, Gtk::PACK_SHRINK);
    detail_.set_hexpand(true);
    pack_start(detail_, Gtk::PACK_EXPAND_WIDGET);

    // Done before the handler is connected, so showing the starting page does not count as a
    // click.
    selectRow(navigation_.page.get());
    rowSelected_ = sidebar_.signal_row_selected().connect(sigc::mem_fun(*this, &MainView::onRowSelected));
    // The new value is dropped from the signal because onPageChanged() reads it from navigation_
    // itself.
    navigation_.page.changed().connect(sigc::hide(sigc::mem_fun(*this, &MainView::onPageChanged)));
    // The starting page causes no change signal, so it has to be shown by hand.
    showPage();
}

Gtk::ListBoxRow* MainView::row(AppPage page)
{
    auto* item = Gtk::manage(new Gtk::ListBoxRow);
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    box->pack_start(*Gtk::manage(new SymbolView(page.symbol(), 14)), Gtk::PACK_SHRINK);
    auto* title = Gtk::manage(new Gtk::Label(page.title()));
    title->set_xalign(0);
    box->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
    item->add(*box);
    item->get_accessible()->set_name(page.title());
    return item;
}

// Finds the row by a linear search. A page without a row in the sidebar leaves the selection as it
// was.
void MainView::selectRow(AppPage page)
{
    for (auto& [item, itemPage] : pages_) {
        if (itemPage != page) continue;
        // select_row() emits the same signal as a click; blocked, it cannot write the page back
        // into navigation_ in the middle of a change.
        rowSelected_.block();
        sidebar_.select_row(*item);
        rowSelected_.unblock();
        return;
    }
}

void MainView::onRowSelected(Gtk::ListBoxRow* item)
{
    // Clearing the selection is not a choice of page.
    if (!item) return;
    auto found = pages_.find(item);
    // Nothing is shown here; the assignment triggers onPageChanged(), which does it.
    if (found != pages_.end()) navigation_.page = found->second;
}

void MainView::onPageChanged()
{
    selectRow(navigation_.page.get());
    showPage();
}

void MainView::showPage() { detail_.show(page(navigation_.page.get())); }

// Builds a new widget on every call, so a page keeps no state of its own between visits. Pages not
// built in are requested from the plugins.
Gtk::Widget* MainView::page(AppPage page)
{
    switch (page) {
    case AppPage::general: return Gtk::manage(new GeneralSettings(services_));
    case AppPage::appearance: return Gtk::manage(new AppearanceSettings(services_));
    case AppPage::about: return Gtk::manage(new AboutView(navigation_));
    default:
        if (auto view = services_.plugins.buildPage(page, navigation_)) return Gtk::manage(view.release());
        break;
    }
    // Reached when no plugin supplies the page: an empty box, so the detail area always gets a
    // widget.
    return Gtk::manage(new Gtk::Box);
}

} // namespace corvalune::app
