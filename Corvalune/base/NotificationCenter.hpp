#pragma once
// The app's in-process notification centre: names such as "corvalune.preferences.didChange" and
// "corvalune.showSettings", posted with no object and delivered synchronously on the posting (main) thread.

#include <sigc++/sigc++.h>

#include <map>
#include <string>

namespace corvalune::app {

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    // The connection ends the observation; keep it (or a sigc::trackable receiver) as long as needed.
    sigc::connection observe(const std::string& name, sigc::slot<void()> handler);
    void post(const std::string& name);

private:
    std::map<std::string, sigc::signal<void()>> signals_;
};

// Names the shell defines.
inline constexpr const char* corvaluneShowSettings = "corvalune.showSettings";
inline constexpr const char* corvaluneAccessibilityRequired = "corvalune.accessibilityRequired";
// One of the app's windows became the active window.
inline constexpr const char* corvaluneAppDidBecomeActive = "corvalune.appDidBecomeActive";

} // namespace corvalune::app
