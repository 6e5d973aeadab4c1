#pragma once
// The maker's web pages the app opens in the default browser; settings of the build, checked to be https
// when it is configured.

namespace corvalune::app {

struct AppLinks {
    static const char* support();
    static const char* privacy();
    static const char* chromeExtension();
};

} // namespace corvalune::app
