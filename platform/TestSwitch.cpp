#include "platform/TestSwitch.hpp"

#include <cstdlib>

// Set by the build: 1 where the tests are built, 0 for what is shipped.
#ifndef CORVALUNE_TEST_SWITCHES
#define CORVALUNE_TEST_SWITCHES 0
#endif

namespace corvalune {

bool TestSwitch::enabled() { return CORVALUNE_TEST_SWITCHES != 0; }

std::optional<std::string> TestSwitch::value(const char* name)
{
    if (!enabled()) return std::nullopt;
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    return std::string(text);
}

} // namespace corvalune
