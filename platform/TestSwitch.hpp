#pragma once
// Environment switches that only the tests use to steer the shipped programs (a port of their own, a dump
// of the terminal's text). They work in test builds only: a release build reads no such variable, so a
// user's environment cannot change what the programs do through them.

#include <optional>
#include <string>

namespace corvalune {

class TestSwitch {
public:
    TestSwitch() = delete;

    // Whether this build reads test switches at all.
    static bool enabled();
    // The variable's value in a test build; none in a release build or when it is unset.
    static std::optional<std::string> value(const char* name);
};

} // namespace corvalune
