/*
 * Keeps a label in step with the current tab's folder. Changes to the tab list or the current tab
 * lead to follow(), which moves the folder subscription to the tab now current, and both that and
 * a folder change end in refresh(). The text comes from shownPath(), where no value means the
 * label is hidden.
 */
#include "Corvalune/terminal/TerminalCurrentPath.hpp"

#include <pangomm/fontdescription.h>

namespace corvalune::app {

std::string TerminalCurrentPath::abbreviated(const std::string& path, const std::string& home)
{
    if (home.empty() || home == "/") return path;
    // Dropping one trailing slash makes "/home/u/" and "/home/u" give the same root.
    std::string root = home.back() == '/' ? home.substr(0, home.size() - 1) : home;
    if (path == root || path == root + "/") return "~";
    // The slash in the prefix keeps "/home/user2" from matching the root "/home/user", while
    // "/home/user/src" becomes "~/src".
    if (path.rfind(root + "/", 0) == 0) return "~" + path.substr(root.size());
    return path;
}

std::optional<std::string> TerminalCurrentPath::shownPath(const std::optional<std::string>& directory,
                                                          const std::string& home)
{
    if (!directory || directory->empty()) return std::nullopt;
    return abbreviated(*directory, home);
}

TerminalCurrentPath::TerminalCurrentPath(TerminalSessions& sessions, std::string home)
    : sessions_(sessions), home_(std::move(home))
{
    set_name("terminal-current-path");
    set_ellipsize(Pango::ELLIPSIZE_START);
    set_single_line_mode(true);
    set_xalign(0); // the leading edge of the header's right part
    Pango::FontDescription font("Monospace");
    font.set_weight(Pango::WEIGHT_MEDIUM);
    font.set_absolute_size(10 * Pango::SCALE);
    override_font(font);
    override_color(Gdk::RGBA("rgba(255,255,255,0.4)"));
    modelObservers_.push_back(sessions_.sessions.changed().connect([this](const auto&) { follow(); }));
    modelObservers_.push_back(sessions_.currentID.changed().connect([this](const auto&) { follow(); }));
    follow();
}

TerminalCurrentPath::~TerminalCurrentPath()
{
    // The slots capture this, so every connection is cut before the label goes away.
    folderObserver_.disconnect();
    for (auto& c : modelObservers_) c.disconnect();
}

void TerminalCurrentPath::follow()
{
    // The old tab's subscription goes first, even when no tab is current, so a tab left behind can
    // no longer trigger a refresh.
    folderObserver_.disconnect();
    if (auto tab = sessions_.current())
        folderObserver_ = tab->directory.changed().connect([this](const auto&) { refresh(); });
    refresh();
}

void TerminalCurrentPath::refresh()
{
    auto tab = sessions_.current();
    auto text = tab ? shownPath(tab->directory.get(), home_) : std::nullopt;
    set_text(text.value_or("")); // plain text: a folder name is never markup
    set_visible(text.has_value());
}

Gtk::Widget* TerminalHeaderPath::make() { return Gtk::manage(new TerminalCurrentPath()); }

} // namespace corvalune::app
