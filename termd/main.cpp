// corvalune-termd: the session daemon. main() only wires: support folder, signals, command line, run.
#include <utility> // before any Boost header

#include "platform/Log.hpp"
#include "platform/ProcessPrivacy.hpp"
#include "platform/TestSwitch.hpp"
#include "platform/UserFolders.hpp"
#include "termd/Daemon.hpp"
#include "termd/SocketFiles.hpp"
#include "termd/remote/Remote.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using corvalune::termd::Daemon;

// Tests of the time rules (idle exit, phones that do not authenticate, pairing requests) must not wait
// them out: under the test switch CORVALUNE_TEST_CLOCK_STEP the daemon's clock stands still, and each
// SIGUSR2 moves it on by that many seconds, runs the housekeeping at once and then logs so.
std::optional<double> testClockStep()
{
    auto text = corvalune::TestSwitch::value("CORVALUNE_TEST_CLOCK_STEP");
    if (!text) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || *end != '\0' || !(seconds > 0)) return std::nullopt;
    return seconds;
}

struct TestClock {
    double now = 0;
    double moved = 0;
    double step = 0;
};

void stepClockOnSignal(boost::asio::signal_set& signals, const std::shared_ptr<Daemon>& daemon,
                       const std::shared_ptr<TestClock>& clock)
{
    signals.async_wait([&signals, daemon, clock](const boost::system::error_code& error, int) {
        if (error) return;
        clock->now += clock->step;
        clock->moved += clock->step;
        daemon->tick();
        corvalune::Log::infof("test clock moved on to +%g s", clock->moved);
        stepClockOnSignal(signals, daemon, clock);
    });
}

} // namespace

int main(int argc, char** argv)
{
    using namespace corvalune;
    using namespace corvalune::termd;
    Log::setCategory("termd");
    // Keys, tokens and every tab's text pass through here: no other process of the user may attach.
    if (!ProcessPrivacy::seal()) Log::error("could not make the process non-dumpable");

    // The folder exists after any start, whatever --socket names.
    std::string supportFolder = UserFolders::current().supportFolder();
    makeSupportFolder(supportFolder);

    // Replay buffers are large and long-lived: give them their own mappings, so memory freed when a
    // session ends or a buffer grows goes back to the system instead of fragmenting the heap.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);

    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);

    std::string path;
    // The starter's end of a pipe: one byte once the socket listens, so it connects then instead of retrying.
    int readyFd = -1;
    for (int i = 0; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--socket") path = argv[i + 1];
        if (option == "--ready-fd") {
            char* end = nullptr;
            long fd = std::strtol(argv[i + 1], &end, 10);
            if (end && *end == '\0' && fd > 2 && fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) == 0) {
                readyFd = static_cast<int>(fd);
            }
        }
    }
    if (path.empty()) {
        std::fputs("usage: corvalune-termd --socket <path>\n", stderr);
        return 2;
    }

    boost::asio::io_context context(1);
    auto daemon = std::make_shared<Daemon>(context, path, supportFolder);
    daemon->setPhoneAccessFactory([](Daemon& owner) { return std::make_unique<Remote>(owner); });
    std::optional<boost::asio::signal_set> clockSignal;
    if (auto step = testClockStep()) {
        auto clock = std::make_shared<TestClock>(TestClock{daemon->now(), 0, *step});
        daemon->setClock([clock] { return clock->now; });
        clockSignal.emplace(context, SIGUSR2);
        stepClockOnSignal(*clockSignal, daemon, clock);
    }
    if (readyFd >= 0) {
        daemon->onListening = [readyFd] {
            const char ready = 1;
            ssize_t written = ::write(readyFd, &ready, 1);
            (void)written;
            ::close(readyFd);
        };
    }
    // run() ends the process when it cannot listen; the starter then reads the end of the pipe instead.
    boost::asio::post(context, [daemon] { daemon->run(); });
    // This thread now is the daemon's serial queue; the daemon ends the process itself.
    auto work = boost::asio::make_work_guard(context);
    context.run();
    return 0;
}
