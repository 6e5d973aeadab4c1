#pragma once
// The C++ wrappers of GDK objects need their tables, which a GTK application would set up. Including
// this header in a test binary sets them up once before its tests run.

#include <gdkmm/wrap_init.h>
#include <giomm/init.h>
#include <gtest/gtest.h>

namespace corvalune::test {

class GdkWrappers : public ::testing::Environment {
public:
    void SetUp() override
    {
        Gio::init();
        Gdk::wrap_init();
    }
};

inline auto* const gdkWrappers = ::testing::AddGlobalTestEnvironment(new GdkWrappers);

} // namespace corvalune::test
