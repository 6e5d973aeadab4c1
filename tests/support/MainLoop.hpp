#pragma once
// Turning the default GLib main loop from a test until something has happened. Header-only; tests that
// link glibmm may include "support/MainLoop.hpp".

#include <glibmm/main.h>

#include <chrono>

namespace corvalune::test {

// Runs the main loop until done() or the bound passes; false when the bound passed first.
template <class Done>
bool spinUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Glib::MainContext::get_default()->iteration(false);
        g_usleep(2000);
    }
    return true;
}

} // namespace corvalune::test
