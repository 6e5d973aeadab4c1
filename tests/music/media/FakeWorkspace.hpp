/*
 * Plays the desktop's part for code that looks up, opens or activates applications. Queries answer
 * from fields the test fills. Actions are appended to vectors and change neither apps nor
 * frontmost, so activating a process does not make it frontmost here.
 */
#pragma once
// A scripted list of running applications and a record of what was opened or activated.

#include "Corvalune/music/media/Workspace.hpp"

#include <mutex>
#include <set>

namespace corvalune::app::test {

class FakeWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> apps;
    std::optional<RunningApplication> frontmost;
    // Independent of apps, so an application can be running yet unknown, or known yet not running.
    std::set<std::string> known;
    std::vector<std::string> opened;
    std::vector<pid_t> activated;
    Glib::RefPtr<Gdk::Pixbuf> icon;

    std::vector<RunningApplication> runningApplications() const override { return apps; }
    std::optional<RunningApplication> frontmostApplication() const override { return frontmost; }
    bool knowsApplication(const std::string& id) const override { return known.count(id) > 0; }
    // Known applications live at "/apps/<identifier>"; each question is counted.
    mutable int pathQuestions = 0;
    std::optional<std::string> applicationPath(const std::string& id) const override
    {
        ++pathQuestions;
        if (!known.count(id)) return std::nullopt;
        return "/apps/" + id;
    }
    void openApplication(const std::string& id) override { opened.push_back(id); }
    void activate(pid_t pid) override { activated.push_back(pid); }
    // Mutable because iconForFile is const in the interface and still has to leave a record.
    mutable std::vector<std::string> iconPaths;
    Glib::RefPtr<Gdk::Pixbuf> iconForFile(const std::string& path, int) const override
    {
        iconPaths.push_back(path);
        return icon;
    }
    Glib::RefPtr<Gdk::Pixbuf> iconOfApplication(pid_t) const override { return icon; }
    std::vector<std::string> openedURLs;
    std::vector<std::string> revealed;
    bool openURL(const std::string& url) override
    {
        openedURLs.push_back(url);
        return true;
    }
    void revealFile(const std::string& path) override { revealed.push_back(path); }

    static RunningApplication app(pid_t pid, std::string id, std::string name = "")
    {
        RunningApplication a;
        a.pid = pid;
        a.bundleIdentifier = std::move(id);
        // An empty name leaves localizedName as it was constructed instead of storing an empty
        // string.
        if (!name.empty()) a.localizedName = std::move(name);
        return a;
    }
};

} // namespace corvalune::app::test
