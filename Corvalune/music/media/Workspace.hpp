#pragma once
// The running applications and the desktop's ways of opening them, as the players see them. Linux has no
// bundle identifiers, so the production side knows no applications and nothing is frontmost; tests script
// a list.

#include <gdkmm/pixbuf.h>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvalune::app {

struct RunningApplication {
    pid_t pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    bool isTerminated = false;
    // Path of the application's bundle, when it has one.
    std::optional<std::string> bundlePath;
    // Forbidden to show itself (a background agent).
    bool isProhibited = false;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Whether an application with this identifier is known (installed).
    virtual bool knowsApplication(const std::string& bundleIdentifier) const = 0;
    // Where the installed application with this identifier lives; none when it is not installed.
    virtual std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const = 0;
    // Opens (and activates) the known application with this identifier.
    virtual void openApplication(const std::string& bundleIdentifier) = 0;
    // Brings all windows of a running application forward.
    virtual void activate(pid_t pid) = 0;
    // The icon of the file or bundle at `path`, at `size` pixels.
    virtual Glib::RefPtr<Gdk::Pixbuf> iconForFile(const std::string& path, int size) const = 0;
    // The icon of a running application.
    virtual Glib::RefPtr<Gdk::Pixbuf> iconOfApplication(pid_t pid) const = 0;
    // Opens an address with whatever handles it; false when nothing does.
    virtual bool openURL(const std::string& url) = 0;
    // Shows a file selected in the file manager.
    virtual void revealFile(const std::string& path) = 0;

    // Running, not terminated applications with this identifier.
    std::vector<RunningApplication> running(const std::string& bundleIdentifier) const;
    bool isRunning(const std::string& bundleIdentifier) const { return !running(bundleIdentifier).empty(); }

    // The desktop of this system: no application carries a bundle identifier.
    static std::shared_ptr<Workspace> desktop();
};

} // namespace corvalune::app
