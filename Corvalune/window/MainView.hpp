#pragma once
// The settings: a sidebar of the pages in sections, and the selected page beside it. The sidebar always
// keeps one page selected; the page view is built afresh every time a page is shown.

#include "Corvalune/widgets/AppPage.hpp"
#include "Corvalune/window/ViewSwitcher.hpp"

#include <gtkmm/box.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <map>
#include <vector>

namespace corvalune::app {

class AppNavigation;
struct WindowServices;

class MainView : public Gtk::Box {
public:
    // The sidebar of the terminal edition: the terminal's pages, no music pages.
    static constexpr Edition edition = Edition::terminal;

    MainView(AppNavigation& navigation, WindowServices& services, bool hasBattery = false);

    // The detail view of a page (a new one on each call).
    Gtk::Widget* page(AppPage page);
    // The sidebar row of a page: its symbol and title.
    static Gtk::ListBoxRow* row(AppPage page);

    Gtk::ListBox& sidebar() { return sidebar_; }
    const std::vector<std::vector<AppPage>>& sections() const { return sections_; }

private:
    void selectRow(AppPage page);
    void onRowSelected(Gtk::ListBoxRow* row);
    void onPageChanged();
    void showPage();

    AppNavigation& navigation_;
    WindowServices& services_;
    std::vector<std::vector<AppPage>> sections_;
    std::map<Gtk::ListBoxRow*, AppPage> pages_;
    std::map<Gtk::ListBoxRow*, std::size_t> sectionOf_;

    Gtk::ScrolledWindow sidebarScroll_;
    Gtk::ListBox sidebar_;
    Gtk::Separator divider_;
    ViewSwitcher detail_;
    sigc::connection rowSelected_;
};

} // namespace corvalune::app
