/*
 * Picks the live applications with a given identifier out of whatever list a workspace supplies,
 * and provides the desktop's workspace. That one reports no applications or icons and ignores
 * requests to open or activate, so running() on it returns an empty list.
 */
#include "Corvalune/media/Workspace.hpp"

namespace corvalune::app {

std::vector<RunningApplication> Workspace::running(const std::string& bundleIdentifier) const
{
    std::vector<RunningApplication> found;
    for (auto& app : runningApplications())
        if (!app.isTerminated && app.bundleIdentifier == bundleIdentifier) found.push_back(app);
    return found;
}

namespace {
class DesktopWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    bool knowsApplication(const std::string&) const override { return false; }
    void openApplication(const std::string&) override {}
    void activate(pid_t) override {}
    Glib::RefPtr<Gdk::Pixbuf> iconForFile(const std::string&, int) const override { return {}; }
    Glib::RefPtr<Gdk::Pixbuf> iconOfApplication(pid_t) const override { return {}; }
};
} // namespace

std::shared_ptr<Workspace> Workspace::desktop()
{
    // Made on first use and shared by every caller; initialisation of a local static is
    // thread-safe.
    static const auto workspace = std::make_shared<DesktopWorkspace>();
    return workspace;
}

} // namespace corvalune::app
