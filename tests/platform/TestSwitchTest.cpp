// Built twice: against the test build's own platform library, where the switches work, and against the
// release form of the same source, where every one of them reads as unset.
#include "platform/TestSwitch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvalune {
namespace {

TEST(TestSwitch, HonouredOnlyWhereTheBuildAllowsIt)
{
    EXPECT_EQ(TestSwitch::enabled(), EXPECT_SWITCHES != 0);
    for (const char* name : {"CORVALUNE_TEST_PHONE_PORT", "CORVALUNE_TERMINAL_DUMP"}) {
        SCOPED_TRACE(name);
        ::setenv(name, "1234", 1);
        if (EXPECT_SWITCHES)
            EXPECT_EQ(TestSwitch::value(name), "1234");
        else
            EXPECT_FALSE(TestSwitch::value(name));
        ::unsetenv(name);
        EXPECT_FALSE(TestSwitch::value(name));
    }
}

} // namespace
} // namespace corvalune
