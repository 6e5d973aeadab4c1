#pragma once
// The app's version and build texts, fixed when the app is built.

#include <string>

namespace corvalune::app {

class AppInfo {
public:
    // The build's version, "dev" when the build carries none.
    static std::string version();
    // The build number, "0" when the build carries none.
    static std::string build();

    // The rule on its own: the configured text, or the fallback when empty.
    static std::string orFallback(const char* configured, const char* fallback);
};

} // namespace corvalune::app
