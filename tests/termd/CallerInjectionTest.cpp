// The app's own code started so that another program speaks through it is refused: with the loader's
// preload or audit variable set, or under a tracer. Variables an ordinary desktop session sets are not.
// An admitted connection takes bytes only from the admitted process, and only from the ticket it was sent on,
// and admitting looks at no other process.

#include "TermdFixture.hpp"

#include "support/HandOver.hpp"
#include "support/UnixSocket.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace corvalune::test {
namespace {

constexpr const char* notCorvalune = "refused a local client that is not Corvalune";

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
        {"LD_PRELOAD",
         {{}, {"LD_PRELOAD=" + missing}, {}},
         "caller check: refused a client started with LD_PRELOAD set"},
        {"LD_AUDIT", {{}, {"LD_AUDIT=" + missing}, {}}, "caller check: refused a client started with LD_AUDIT set"},
        {"traced", {{TRACED_RUN}, {}, {}}, "caller check: refused a client that is being traced"},
        {"empty LD_PRELOAD", {{}, {"LD_PRELOAD="}, {}}, nullptr},
        {"desktop settings",
         {{},
          {"LD_LIBRARY_PATH=" + missing, "GTK_MODULES=gail:atk-bridge", "GTK_PATH=" + missing,
           "GIO_EXTRA_MODULES=" + missing},
          {}},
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

// The daemon's own pid, from its "listening" line (the process started may be a program it runs under).
pid_t daemonPid(const TermdProcess& daemon)
{
    const std::string log = daemon.log();
    const std::string mark = "termd ";
    size_t at = log.find(mark);
    return at == std::string::npos ? -1 : static_cast<pid_t>(std::atoi(log.c_str() + at + mark.size()));
}

// Root may look at any process, so where the test runs as root the daemon and the programs that speak to it
// run as nobody, an ordinary user as for real users.
std::optional<std::pair<uid_t, gid_t>> ordinaryUser()
{
    if (geteuid() != 0) return std::nullopt;
    passwd* nobody = getpwnam("nobody");
    if (!nobody) return std::nullopt;
    return std::make_pair(nobody->pw_uid, nobody->pw_gid);
}

// A program connects, and the process that connected then execs the app, while the program keeps a copy of
// the connection and has made itself non-dumpable, so no other process of the user can see that copy. The
// daemon is held still meanwhile, so it checks the process once it runs the app, and admits it. The program
// may read what is sent there, but what it writes is its own, and the connection is dropped; the app's own
// connection is served as ever.
TEST(CallerInjection, AConnectionBorrowedByANonDumpableProgramIsDropped)
{
    TermdProcess daemon;
    const auto user = ordinaryUser();
    if (geteuid() == 0) {
        ASSERT_TRUE(user) << "no user nobody";
    }
    daemon.user = user;
    ASSERT_TRUE(daemon.start()) << daemon.log();

    int printed[2];
    ASSERT_EQ(pipe2(printed, O_CLOEXEC), 0);
    int program = ::open(BORROW_RUN, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(program, 0);
    std::vector<std::string> args{BORROW_RUN, std::to_string(daemon.pid()), daemon.socketPath().string(),
                                  daemon.clientPath().string()};
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    if (const char* sanitizer = std::getenv("ASAN_OPTIONS"))
        environment.push_back(std::string("ASAN_OPTIONS=") + sanitizer);
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        if (dup2(printed[1], 1) != 1) _exit(126);
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->second) != 0 || setuid(user->first) != 0)) _exit(126);
        fexecve(program, argv.data(), envp.data());
        _exit(127);
    }
    ::close(program);
    ::close(printed[1]);
    ASSERT_GT(child, 0);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = ::read(printed[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    ::close(printed[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "borrow-run could not set up: " << status;
    EXPECT_EQ(output, "borrowed: closed\napp: welcome\n") << daemon.log();
    EXPECT_TRUE(daemon.waitForLog(notCorvalune)) << daemon.log();
}

// The app's own process may write before the daemon has admitted it (even before it runs the app: connect,
// then exec), so only what it writes after the ticket it was sent counts: anything else as its first frame
// ends the connection as a refused client.
TEST(CallerInjection, OnlyBytesWrittenAfterTheTicketCount)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    enum class First { helloBeforeAdmission, helloInsteadOfTicket, anotherTicket, theTicket };
    struct Case {
        const char* name;
        First first;
        bool served;
    };
    const Case cases[] = {
        {"hello written before the daemon admitted the app", First::helloBeforeAdmission, false},
        {"hello in place of the ticket", First::helloInsteadOfTicket, false},
        {"a ticket with one byte changed", First::anotherTicket, false},
        {"the ticket it was sent", First::theTicket, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Stopped> held;
        if (c.first == First::helloBeforeAdmission) {
            held.emplace(daemon.pid());
            ASSERT_TRUE(held->stopped());
        }
        // The client relays without answering the ticket itself.
        FrameClient client(daemon.clientPath(), daemon.socketPath(), std::nullopt, ClientLaunch{{}, {}, {"--raw"}});
        ASSERT_TRUE(client.connected());
        const Frame hello = TermProtocol::makeFrame(Kind::hello, TermProtocol::noSession, TermProtocol::Hello{});
        if (held) {
            ASSERT_TRUE(client.send(hello));
            held->resume();
        }
        auto admitted = client.next(10s);
        ASSERT_TRUE(admitted) << daemon.log();
        ASSERT_EQ(admitted->kind, Kind::admitted);
        Bytes ticket = admitted->payload;
        if (c.first == First::anotherTicket) ticket[0] ^= 1;
        if (c.first == First::anotherTicket || c.first == First::theTicket) {
            ASSERT_TRUE(client.send(Frame(Kind::ticket, TermProtocol::noSession, ticket)));
        }
        if (!held) {
            ASSERT_TRUE(client.send(hello));
        }
        if (c.served) {
            EXPECT_TRUE(client.waitFor(Kind::welcome, 10s)) << daemon.log();
            continue;
        }
        EXPECT_TRUE(client.waitForClose(10s));
        for (const Frame& frame : client.skipped) EXPECT_NE(frame.kind, Kind::welcome);
        EXPECT_TRUE(daemon.waitForLog(notCorvalune)) << daemon.log();
    }
}

// The admitted program hands its connection to another process (here the test): the program's own frames
// are served, and what the other process writes on the very same connection ends it.
TEST(CallerInjection, AnotherProcessWritingOnTheAdmittedConnectionIsDropped)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::string program = daemon.clientPath().string();
    std::string socket = daemon.socketPath().string();
    char handOver[] = "--hand-over";
    char* argv[] = {program.data(), socket.data(), handOver, nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    pid_t client = -1;
    const int spawned = posix_spawn(&client, argv[0], &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    ASSERT_EQ(spawned, 0);
    const int channel = pair[0];
    char status = 1;
    ASSERT_EQ(::recv(channel, &status, 1, 0), 1);
    ASSERT_EQ(status, 0);

    // The hello goes through the program, which then hands the connection over.
    auto bytesOf = [](const Frame& frame) {
        auto bytes = *frame.encoded();
        return std::string(bytes.begin(), bytes.end());
    };
    ASSERT_TRUE(sendAll(channel,
                        bytesOf(TermProtocol::makeFrame(Kind::hello, TermProtocol::noSession, TermProtocol::Hello{}))));
    pollfd watch{channel, POLLIN, 0};
    ASSERT_EQ(::poll(&watch, 1, 10000), 1);
    DescriptorMessage message;
    const int connection = message.receive(channel);
    ASSERT_GE(connection, 0);
    TermProtocol::FrameReader reader;
    auto next = [&](Kind kind) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (auto frame = reader.next()) {
                if (frame->kind == kind) return true;
            }
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) continue;
            std::uint8_t buffer[4096];
            ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            reader.append(buffer, static_cast<std::size_t>(n));
        }
        return false;
    };
    ASSERT_TRUE(next(Kind::welcome)) << daemon.log();
    // The program's own request is answered on the connection the test now reads.
    const std::string list = bytesOf(Frame(Kind::list, TermProtocol::noSession));
    ASSERT_TRUE(sendAll(channel, list));
    EXPECT_TRUE(next(Kind::sessions)) << daemon.log();
    // The same request written by the test itself.
    ASSERT_TRUE(sendAll(connection, list));
    EXPECT_FALSE(next(Kind::sessions));
    EXPECT_TRUE(closedByPeer(connection, 10s));
    EXPECT_TRUE(daemon.waitForLog(notCorvalune)) << daemon.log();

    ::close(connection);
    ::close(channel);
    int ended;
    waitpid(client, &ended, 0);
}

// With many processes of the user holding many descriptors, admitting a client reads nothing of them, and
// another tab echoes between admissions. The daemon runs under strace, which lists every file it opens.
TEST(CallerInjection, AdmissionReadsNothingOfTheUsersOtherProcesses)
{
    const char* strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed (see scripts/packages.txt)";
    // The daemon makes itself non-dumpable: only a tracer with root's rights can still read the paths it opens.
    if (geteuid() != 0) GTEST_SKIP() << "needs root for strace to read the sealed daemon's paths";
    constexpr int holders = 200;
    constexpr int descriptors = 200;
    int hold[2];
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    std::vector<pid_t> holding;
    for (int i = 0; i < holders; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            ::close(hold[1]);
            for (int d = 0; d < descriptors; ++d) fcntl(hold[0], F_DUPFD, 10);
            char byte;
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {}
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        holding.push_back(pid);
    }
    struct Release {
        int& fd;
        std::vector<pid_t>& pids;
        ~Release()
        {
            ::close(fd);
            for (pid_t pid : pids) waitpid(pid, nullptr, 0);
        }
    } release{hold[1], holding};
    ::close(hold[0]);

    TermdProcess daemon;
    const std::string trace = (daemon.root() / "opened").string();
    daemon.wrapper = {strace, "-f", "-qq", "-e", "trace=open,openat,openat2,getdents64", "-o", trace};
    ASSERT_TRUE(daemon.start(30s)) << daemon.log();
    const pid_t termd = daemonPid(daemon);
    ASSERT_GT(termd, 0) << daemon.log();

    FrameClient tab(daemon);
    ASSERT_TRUE(tab.hello());
    const Uuid session = newSession();
    ASSERT_TRUE(tab.create(session, daemon));
    for (int n = 0; n < 5; ++n) {
        FrameClient another(daemon);
        EXPECT_TRUE(another.hello()) << daemon.log();
        ASSERT_TRUE(tab.typeText(session, "printf 'echo%s\\n' " + std::to_string(n) + "\n"));
        EXPECT_TRUE(tab.waitForOutput(session, "echo" + std::to_string(n), 10s));
    }
    ::kill(termd, SIGKILL);
    daemon.waitForExit(10s);

    std::ifstream in(trace);
    ASSERT_TRUE(in) << trace;
    int procPaths = 0, descriptorFolders = 0, holdersRead = 0;
    for (std::string line; std::getline(in, line);) {
        for (size_t at = 0; (at = line.find("\"/proc/", at)) != std::string::npos;) {
            ++procPaths;
            at += 7;
            const pid_t pid = static_cast<pid_t>(std::atoi(line.c_str() + at));
            const size_t end = line.find_first_not_of("0123456789", at);
            if (pid > 0 && end != std::string::npos && line.compare(end, 3, "/fd") == 0) ++descriptorFolders;
            if (std::find(holding.begin(), holding.end(), pid) != holding.end()) ++holdersRead;
        }
    }
    // Each admission reads the client's own entries at least.
    EXPECT_GE(procPaths, 6) << "the paths were not traced";
    EXPECT_EQ(descriptorFolders, 0);
    EXPECT_EQ(holdersRead, 0);
}

} // namespace
} // namespace corvalune::test
