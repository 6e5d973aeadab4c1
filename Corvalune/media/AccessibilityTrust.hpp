#pragma once
// Whether this process may read other applications' controls and send them input. X11 has no consent
// for that, so this system never claims it: the production answer is false and every path behind it
// stays inert.

#include <memory>

namespace corvalune::app {

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isTrusted() const = 0;
    // Asks the user when `prompt` is true and the system can ask; returns the answer now.
    virtual bool requestTrust(bool prompt) { return isTrusted(); }

    static std::shared_ptr<AccessibilityTrust> untrusted();
};

} // namespace corvalune::app
