#pragma once
// A phone types a command into a tab it is attached to and waits for the shell's answer in the tab's output.

#include "PhoneClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

namespace corvalune::test {

// Sends `command` as input to `tab` and reads the tab's output until it holds `expected`. Fails when the
// connection ends or `timeout` passes first; the failure shows the output seen.
inline ::testing::AssertionResult typeAndAwaitEcho(PhoneClient& phone, const Uuid& tab, std::string_view command,
                                                   std::string_view expected,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    using Clock = std::chrono::steady_clock;
    if (!phone.send(TermProtocol::Frame(TermProtocol::Kind::input, tab, TermProtocol::bytesOf(command)))) {
        return ::testing::AssertionFailure() << "could not send the input";
    }
    const auto deadline = Clock::now() + timeout;
    std::string seen;
    while (seen.find(expected) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            return ::testing::AssertionFailure() << "no \"" << expected << "\" in time; output: " << seen;
        }
        auto frame = phone.receive(left);
        if (!frame) {
            return ::testing::AssertionFailure() << "no \"" << expected << "\" before the connection went quiet or "
                                                 << "ended; output: " << seen;
        }
        if (frame->kind == TermProtocol::Kind::output && frame->session == tab) seen += frame->payloadText();
    }
    return ::testing::AssertionSuccess();
}

} // namespace corvalune::test
