#pragma once
// The current tab's folder in the island's header, with the home folder shown as "~" and a long path cut
// at its head so its end stays visible; nothing when the folder is unknown or there is no tab.

#include "Corvalune/terminal/TerminalSessions.hpp"

#include <gtkmm/label.h>

#include <optional>
#include <string>

namespace corvalune::app {

class TerminalCurrentPath : public Gtk::Label {
public:
    // The home folder, or a path inside it, abbreviated to "~"; anything else unchanged.
    static std::string abbreviated(const std::string& path, const std::string& home);
    // The text shown for a tab's folder; none hides the label.
    static std::optional<std::string> shownPath(const std::optional<std::string>& directory, const std::string& home);

    explicit TerminalCurrentPath(TerminalSessions& sessions = TerminalSessions::shared(),
                                 std::string home = TerminalEnvironment::homeDirectory());
    ~TerminalCurrentPath() override;

private:
    void follow();
    void refresh();

    TerminalSessions& sessions_;
    std::string home_;
    std::vector<sigc::connection> modelObservers_;
    sigc::connection folderObserver_;
};

// What the header shows for the terminal pane: TerminalCurrentPath on the app's tab model.
struct TerminalHeaderPath {
    static Gtk::Widget* make();
};

} // namespace corvalune::app
