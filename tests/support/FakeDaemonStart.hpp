#pragma once
// A daemon start that a fake daemon link begins and the test ends, as the real client's: whoever asks
// meanwhile joins it, and everyone who asked learns the outcome when it ends.

#include "Corvalune/terminal/DaemonLink.hpp"

#include <utility>
#include <vector>

namespace corvalune::app::test {

struct FakeDaemonStart {
    // Off: connectAsync answers at once, as the link's connect does.
    bool startsAsync = false;
    bool starting = false;
    std::vector<DaemonLink::ConnectDone> waiting;

    // connectAsync's answer for a link that is `connected` or finds a daemon `running`; otherwise a start
    // is begun (only with `start`) or joined.
    DaemonLink::Connecting joinStart(bool start, bool& connected, bool running, DaemonLink::ConnectDone done)
    {
        if (connected) return DaemonLink::Connecting::connected;
        if (!starting && running) {
            connected = true;
            return DaemonLink::Connecting::connected;
        }
        if (!starting && !start) return DaemonLink::Connecting::failed;
        starting = true;
        waiting.push_back(std::move(done));
        return DaemonLink::Connecting::pending;
    }

    // Answers everyone who asked; the start itself has ended already.
    void answerStart(bool listening)
    {
        auto answers = std::move(waiting);
        waiting.clear();
        for (const auto& done : answers)
            if (done) done(listening);
    }
};

} // namespace corvalune::app::test
