#pragma once
// Finds another application's transport controls (play/pause, next, previous, progress slider) in its
// element tree, remembers them per process, reads the position from the slider, presses and seeks.
// Every operation needs the trust of AccessibilityTrust; without it, nothing happens.

#include "Corvalune/music/media/AXApi.hpp"
#include "Corvalune/music/media/AccessibilityTrust.hpp"
#include "Corvalune/music/media/MediaClock.hpp"

#include <map>
#include <mutex>

namespace corvalune::app {

class AccessibilityPlayerBridge {
public:
    static constexpr double rediscoveryInterval = 15.0;
    static constexpr int maxDepth = 14;
    static constexpr int maxNodes = 2500;
    static constexpr float messagingTimeout = 0.4f;

    struct Controls {
        AXElement playPause = 0;
        AXElement next = 0;
        AXElement previous = 0;
        AXElement slider = 0;
        Instant discoveredAt = distantPast;
        bool usable() const { return playPause || slider; }
    };
    enum class Control { playPause, next, previous };
    struct Timeline {
        double elapsed;
        double duration;
    };

    AccessibilityPlayerBridge(std::shared_ptr<AXApi> api, std::shared_ptr<AccessibilityTrust> trust,
                              std::shared_ptr<Clock> clock);

    std::optional<Timeline> timeline(pid_t pid);
    bool press(Control control, pid_t pid);
    bool seek(double seconds, pid_t pid);
    // Forgets a process's controls (a new song or application).
    void forget(pid_t pid);
    // How many tree walks have run (for diagnostics and tests).
    int walks() const;

private:
    Controls controls(pid_t pid);
    Controls discover(pid_t pid);
    std::string controlLabel(AXElement element);
    std::optional<double> number(AXElement element, const std::string& attribute);

    std::shared_ptr<AXApi> api_;
    std::shared_ptr<AccessibilityTrust> trust_;
    std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;
    std::map<pid_t, Controls> cache_;
    int walks_ = 0;
};

} // namespace corvalune::app
