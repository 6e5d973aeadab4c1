#pragma once
// Waiting in a test for a state the code under test reports, within a generous bound.

#include <chrono>
#include <thread>

namespace corvalune::app::test {

// Polls done() until it holds; false when the bound passed first.
template <class Done>
bool waitFor(Done done, std::chrono::seconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace corvalune::app::test
