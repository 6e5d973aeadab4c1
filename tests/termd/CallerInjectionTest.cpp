// The app's own code started so that another program speaks through it is refused: with the loader's
// preload or audit variable set, or under a tracer. Variables an ordinary desktop session sets are not.

#include "TermdFixture.hpp"

#include "support/UnixSocket.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

namespace corvalune::test {
namespace {

constexpr const char* notCorvalune = "refused a local client that is not Corvalune";
constexpr const char* sharedLine = "caller check: refused a client whose connection another process holds";

using TermProtocol::Frame;
using TermProtocol::Kind;

// The state letter of /proc/<pid>/stat ('T' when stopped), or 0.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(") ");
    return end == std::string::npos || end + 2 >= text.size() ? 0 : text[end + 2];
}

// Stops a process until the end of the scope, once the kernel shows it stopped.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid)
    {
        ::kill(pid_, SIGSTOP);
        for (int i = 0; i < 1000 && processState(pid_) != 'T'; ++i) std::this_thread::sleep_for(5ms);
    }
    ~Stopped() { resume(); }
    bool stopped() const { return processState(pid_) == 'T'; }
    void resume()
    {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

// The first frame read from a raw connection, or none when it ended or nothing came in time.
std::optional<Frame> firstFrame(int fd, Millis timeout)
{
    TermProtocol::FrameReader reader;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto frame = reader.next()) return frame;
        pollfd watch{fd, POLLIN, 100};
        if (::poll(&watch, 1, 100) <= 0) continue;
        std::uint8_t buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        reader.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::string helloBytes()
{
    auto bytes = *Frame(Kind::hello, TermProtocol::noSession).encoded();
    return std::string(bytes.begin(), bytes.end());
}

struct Case {
    const char* name;
    ClientLaunch launch;
    const char* refusal; // the log line; none when the client is admitted
};

TEST(CallerInjection, InjectedOrTracedAppIsRefusedAndTheOrdinaryOneAdmitted)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string missing = (daemon.root() / "no-such-library.so").string();
    const Case cases[] = {
        {"plain", {}, nullptr},
        {"LD_PRELOAD", {{}, {"LD_PRELOAD=" + missing}}, "caller check: refused a client started with LD_PRELOAD set"},
        {"LD_AUDIT", {{}, {"LD_AUDIT=" + missing}}, "caller check: refused a client started with LD_AUDIT set"},
        {"traced", {{TRACED_RUN}, {}}, "caller check: refused a client that is being traced"},
        {"empty LD_PRELOAD", {{}, {"LD_PRELOAD="}}, nullptr},
        {"desktop settings",
         {{},
          {"LD_LIBRARY_PATH=" + missing, "GTK_MODULES=gail:atk-bridge", "GTK_PATH=" + missing,
           "GIO_EXTRA_MODULES=" + missing}},
         nullptr},
    };
    // Each reason is logged the first time it comes up, the daemon's refusal line the first time of all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameClient client(daemon.clientPath(), daemon.socketPath(), std::nullopt, c.launch);
        ASSERT_TRUE(client.connected()) << "the client did not start";
        if (!c.refusal) {
            EXPECT_TRUE(client.hello()) << daemon.log();
            continue;
        }
        EXPECT_TRUE(client.waitForClose(10s));
        EXPECT_TRUE(daemon.waitForLog(c.refusal)) << daemon.log();
        EXPECT_EQ(daemon.countLog(c.refusal), 1) << daemon.log();
        EXPECT_TRUE(daemon.waitForLog(notCorvalune));
    }
}

} // namespace
} // namespace corvalune::test

namespace corvalune::test {
namespace {

// A program connects, and the process that connected then execs the app, while a copy of the connection
// stays with the program (kept across the fork, and perhaps inherited by the app too). The daemon is held
// still meanwhile, so it checks the process once it runs the app. Admitting it would let the program speak
// as the app; the app's own connection is admitted as ever.
TEST(CallerInjection, ConnectionAlsoHeldByAnotherProcessIsRefused)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string app = daemon.clientPath().string();
    const std::string socketPath = daemon.socketPath().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());

    struct Case {
        const char* name;
        bool appInherits; // the app keeps the connection too, under a descriptor it never uses
    };
    for (const Case& c : {Case{"kept by the program alone", false}, Case{"kept by the program and the app", true}}) {
        SCOPED_TRACE(c.name);
        int kept = ::socket(AF_UNIX, SOCK_STREAM | (c.appInherits ? 0 : SOCK_CLOEXEC), 0);
        ASSERT_GE(kept, 0);
        int channel[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
        const char* argv[] = {app.c_str(), socketPath.c_str(), nullptr};
        const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};

        Stopped held(daemon.pid());
        ASSERT_TRUE(held.stopped());
        pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls until exec.
            if (::connect(kept, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(126);
            if (dup2(channel[1], 3) != 3) _exit(126);
            execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        ::close(channel[1]);
        // The app says it made its own connection: it runs in the process that connected the kept one.
        char status = 1;
        ASSERT_EQ(::recv(channel[0], &status, 1, 0), 1);
        ASSERT_EQ(status, 0);
        held.resume();

        ASSERT_TRUE(sendAll(kept, helloBytes()));
        auto answer = firstFrame(kept, 10s);
        EXPECT_FALSE(answer) << "the program was answered as the app";
        EXPECT_TRUE(closedByPeer(kept, 5s));
        // Refusals are logged the first time, then counted: the line is there once at least.
        EXPECT_TRUE(daemon.waitForLog(sharedLine)) << daemon.log();
        EXPECT_TRUE(daemon.waitForLog(notCorvalune));

        // The app's own connection, through its relay.
        ASSERT_TRUE(sendAll(channel[0], helloBytes()));
        auto welcome = firstFrame(channel[0], 10s);
        ASSERT_TRUE(welcome) << daemon.log();
        EXPECT_EQ(welcome->kind, Kind::welcome);

        ::close(kept);
        ::close(channel[0]);
        int ended;
        waitpid(child, &ended, 0);
    }
}

} // namespace
} // namespace corvalune::test
