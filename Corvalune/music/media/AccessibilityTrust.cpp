/*
 * Supplies the AccessibilityTrust whose answer is always false, as one instance made on first use
 * and shared by its callers.
 */
#include "Corvalune/music/media/AccessibilityTrust.hpp"

namespace corvalune::app {

namespace {
class Untrusted final : public AccessibilityTrust {
public:
    bool isTrusted() const override { return false; }
};
} // namespace

std::shared_ptr<AccessibilityTrust> AccessibilityTrust::untrusted()
{
    static const auto trust = std::make_shared<Untrusted>();
    return trust;
}

} // namespace corvalune::app
