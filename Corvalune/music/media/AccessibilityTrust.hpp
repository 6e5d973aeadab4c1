#pragma once
// Whether this process may read other applications' controls and send them input. X11 has no consent
// for that, so this system never claims it: the production answer is false and every path behind it
// stays inert.

#include <sigc++/sigc++.h>

#include <memory>

namespace corvalune::app {

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isTrusted() const = 0;
    // Asks the user when `prompt` is true and the system can ask; returns the answer now.
    virtual bool requestTrust(bool prompt) { return isTrusted(); }
    // Emitted when the system announces that the permission may have changed (never, on this system).
    sigc::signal<void()>& changed() { return changed_; }

    static std::shared_ptr<AccessibilityTrust> untrusted();

private:
    sigc::signal<void()> changed_;
};

} // namespace corvalune::app
