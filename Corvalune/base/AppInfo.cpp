/*
 * Turns the CORVALUNE_VERSION and CORVALUNE_BUILD macros into texts; a macro the build leaves
 * undefined becomes "" here, which orFallback() then replaces with "dev" or "0".
 */
#include "Corvalune/base/AppInfo.hpp"

#ifndef CORVALUNE_VERSION
#define CORVALUNE_VERSION ""
#endif
#ifndef CORVALUNE_BUILD
#define CORVALUNE_BUILD ""
#endif

namespace corvalune::app {

std::string AppInfo::orFallback(const char* configured, const char* fallback)
{
    return configured && *configured ? std::string(configured) : std::string(fallback);
}

std::string AppInfo::version() { return orFallback(CORVALUNE_VERSION, "dev"); }

std::string AppInfo::build() { return orFallback(CORVALUNE_BUILD, "0"); }

} // namespace corvalune::app
