// Start-up and the socket server: command line, single instance, modes, admission and framing faults.
#include "TermdFixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace corvalune::test {
namespace {

namespace fs = std::filesystem;
using TermProtocol::Frame;
using TermProtocol::Kind;

// Uses lstat, so a symbolic link is reported as itself. The result holds the file type as well as
// the permissions, which is why callers mask with 07777. A failed lookup gives 0, which is neither
// a socket nor any mode expected here, so the check fails.
mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode;
}

TEST(Startup, BadCommandLinesPrintUsageAndExitTwo)
{
    // No option, an option without its value, an empty value, the form with an equals sign, and an
    // unknown option. The equals form is refused too: the path must be an argument of its own.
    const std::vector<std::vector<std::string>> lines = {
        {}, {"--socket"}, {"--socket", ""}, {"--socket=/tmp/x"}, {"-x", "/tmp/x"},
    };
    for (const auto& args : lines) {
        // A new process object for each line, because the check below compares the entire log and
        // not just one line of it.
        TermdProcess daemon;
        EXPECT_EQ(daemon.runToExit(args), 2);
        EXPECT_EQ(daemon.log(), "usage: corvalune-termd --socket <path>\n");
        EXPECT_EQ(modeOf(daemon.supportFolder()) & 07777, 0700u) << "the folder exists after any start";
    }
}

// A starter that passes a pipe hears one byte once the socket takes connections, and only the pipe's end
// when the daemon exits without listening.
TEST(Startup, TheReadyPipeSaysWhenTheSocketListens)
{
    struct Case {
        std::string name;
        bool usablePath;
    };
    for (const auto& c : {Case{"listening", true}, Case{"missing folder", false}}) {
        TermdProcess daemon;
        // Made without close-on-exec so that the daemon can inherit the write end, whose number it
        // gets as --ready-fd. The read end is marked close-on-exec because only this side needs
        // it.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        const std::string path =
            c.usablePath ? daemon.socketPath().string() : (daemon.root() / "missing/termd.sock").string();
        // The test closes its own copy of the write end right after this. If it stayed open, the
        // read below would never see the end of the pipe when the daemon exits, and would block
        // forever.
        daemon.launch({"--socket", path, "--ready-fd", std::to_string(ready[1])});
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the daemon writes or its end closes, so no polling is needed. A result of 1
        // means listening, and 0 means it ended without writing.
        ssize_t got = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        if (c.usablePath) {
            EXPECT_EQ(got, 1) << c.name;
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            // Tried once without a retry: the byte promises that connections already work.
            EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << c.name;
            ::close(fd);
        } else {
            EXPECT_EQ(got, 0) << c.name;
            EXPECT_EQ(daemon.waitForExit(10s), 1) << c.name;
        }
    }
}

TEST(Startup, UnusablePathsExitOne)
{
    TermdProcess daemon;
    fs::path regular = daemon.root() / "not-a-socket";
    std::ofstream(regular) << "keep me";
    struct Case {
        std::string name;
        std::string path;
        int reason;
    };
    // The long path is the root, a slash and filler. With a root of 20 bytes, that is 20 + 1 + 83
    // = 104. The regular file must be refused with EEXIST and not be replaced.
    const std::vector<Case> cases = {
        {"missing folder", (daemon.root() / "missing/termd.sock").string(), ENOENT},
        {"104 bytes", (daemon.root() / std::string(104 - daemon.root().string().size() - 1, 'p')).string(),
         ENAMETOOLONG},
        {"a regular file", regular.string(), EEXIST},
    };
    for (const auto& c : cases) {
        const std::string line =
            "local socket: could not listen: errno " + std::to_string(c.reason) + ": " + std::strerror(c.reason);
        // All three cases run through one process object and share its log, so the count is
        // compared with the one before the run.
        int before = daemon.countLog(line);
        EXPECT_EQ(daemon.runToExit({"--socket", c.path}), 1) << c.name;
        EXPECT_EQ(daemon.countLog(line), before + 1) << c.name << "\n" << daemon.log();
    }
    std::ifstream in(regular);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me") << "only a stale socket is ever removed";
}

TEST(Startup, PathOfOneHundredThreeBytesListens)
{
    TermdProcess daemon;
    // With the 104-byte case above, this fixes the limit from both sides. The root may be at most
    // 101 bytes long, or no room is left for a file name.
    std::string path = (daemon.root() / std::string(103 - daemon.root().string().size() - 1, 's')).string();
    ASSERT_EQ(path.size(), 103u);
    daemon.launch({"--socket", path});
    // The mode is read only after the log line, since the socket file may not exist before it.
    EXPECT_TRUE(daemon.waitForLog("listening"));
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
}

TEST(Startup, ListensWithPrivateModesAndSaysSo)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    EXPECT_TRUE(S_ISSOCK(modeOf(daemon.socketPath())));
    // Only the owner may read or write the socket, and only the owner may enter its folder, so the
    // file modes alone keep other users out.
    EXPECT_EQ(modeOf(daemon.socketPath()) & 07777, 0600u);
    EXPECT_EQ(modeOf(daemon.supportFolder()) & 07777, 0700u);
    EXPECT_EQ(daemon.countLog("[INFO] termd " + std::to_string(daemon.pid()) + " listening"), 1);
}

TEST(Startup, HelloGetsWelcomeWithVersionAndPidThenRemoteStatus)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    FrameClient app(daemon);
    ASSERT_TRUE(app.connected());
    // The client has to start the exchange. A daemon that greeted first would send data before
    // knowing that it was talking to a client of its protocol.
    EXPECT_TRUE(app.silentFor(1500ms)) << "nothing is sent before the client speaks";
    ASSERT_TRUE(app.send(Frame(Kind::hello, TermProtocol::noSession, TermProtocol::bytesOf("{\"version\":3}"))));
    auto welcome = app.next();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->kind, Kind::welcome);
    EXPECT_EQ(welcome->session, TermProtocol::noSession);
    auto record = TermProtocol::decode<TermProtocol::Welcome>(welcome->payload);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, 3);
    EXPECT_EQ(record->pid, daemon.pid());
    // The order is fixed: welcome answers the hello, and remoteStatus follows without being asked
    // for.
    auto status = app.next();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, Kind::remoteStatus);
}

TEST(Startup, SecondDaemonOnALiveSocketExitsZero)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    pid_t first = daemon.pid();
    struct stat before {};
    // The inode is noted because removing the socket and binding it again would leave the same
    // path but, as a rule, another inode.
    ASSERT_EQ(stat(daemon.socketPath().c_str(), &before), 0);

    TermdProcess second;
    EXPECT_EQ(second.runToExit({"--socket", daemon.socketPath().string()}), 0);
    EXPECT_EQ(second.countLog("another termd is running; exiting"), 1);

    struct stat after {};
    ASSERT_EQ(stat(daemon.socketPath().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the first daemon's socket is left alone";
    FrameClient app(daemon);
    auto welcome = app.hello();
    ASSERT_TRUE(welcome);
    // The pid in the welcome shows that the path still leads to the first daemon.
    EXPECT_EQ(welcome->pid, first);
}

TEST(Startup, TwoDaemonsStartedTogetherLeaveOneServing)
{
    TermdProcess a;
    TermdProcess b;
    // Both daemons use a's path, so its folder is made first and neither depends on the other
    // having created it.
    fs::create_directories(a.supportFolder());
    std::string path = a.socketPath().string();
    a.launch({"--socket", path});
    b.launch({"--socket", path});
    auto exited = [&] {
        // Polls for at most 500 times 10 ms, about 5 seconds, until either one has ended. Which
        // one wins is left open.
        for (int i = 0; i < 500; ++i) {
            if (!a.running() || !b.running()) return true;
            usleep(10000);
        }
        return false;
    };
    ASSERT_TRUE(exited()) << "one of them leaves";
    TermdProcess& serving = a.running() ? a : b;
    TermdProcess& other = a.running() ? b : a;
    EXPECT_EQ(other.waitForExit(5s), 0);
    // The client program comes from the tree of the daemon that stayed, because a daemon refuses
    // the app when it runs from another path.
    FrameClient app(serving.clientPath(), path);
    auto welcome = app.hello();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->pid, serving.pid());
}

TEST(Startup, StaleSocketIsReplaced)
{
    TermdProcess daemon;
    fs::create_directories(daemon.supportFolder());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, daemon.socketPath().c_str());
    // Binding creates the socket file, and closing the descriptor does not remove it. What remains
    // is a path with no listener, as after a daemon that died without tidying up.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(daemon.start());
    // The mode was not set on the old file here, so 0600 comes from the socket the daemon made.
    EXPECT_EQ(modeOf(daemon.socketPath()) & 07777, 0600u);
    FrameClient app(daemon);
    EXPECT_TRUE(app.hello());
}

TEST(Startup, ClientsThatAreNotTheAppAreRefused)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    struct Case {
        std::string name;
        fs::path client;
    };
    fs::path unsigned_ = daemon.root() / "unsigned/bin/corvalune-terminal";
    fs::path elsewhere = daemon.root() / "elsewhere/bin/corvalune-terminal";
    ASSERT_TRUE(stageClientCopy(unsigned_, std::nullopt));
    ASSERT_TRUE(stageClientCopy(elsewhere, "com.velmor.corvalune.terminal"));
    // The second client carries the identifier the app uses, so a good signature is not enough:
    // the path has to match as well.
    const std::vector<Case> cases = {{"an unsigned program", unsigned_}, {"the app at another path", elsewhere}};
    // The first refusal is logged; later ones within the minute are only counted.
    for (const auto& c : cases) {
        FrameClient client(c.client, daemon.socketPath());
        // Connecting succeeds even for a refused client. The refusal shows only afterwards, as a
        // close without any answer to the hello.
        ASSERT_TRUE(client.connected()) << c.name;
        client.send(Frame(Kind::hello, TermProtocol::noSession));
        EXPECT_TRUE(client.waitForClose()) << c.name;
        EXPECT_TRUE(client.skipped.empty()) << c.name;
        EXPECT_EQ(daemon.countLog("refused a local client that is not Corvalune"), 1) << c.name;
    }
    FrameClient app(daemon);
    EXPECT_TRUE(app.hello()) << "the app itself still gets in";
}

TEST(Startup, TheAppRunByAnotherUserIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    // The app itself, in the daemon's own tree, with a folder it may enter and a socket it may write: only
    // the daemon's check of the user is left to keep it out.
    fs::permissions(daemon.clientPath(), fs::perms::others_exec, fs::perm_options::add);
    // Mode 0711 lets others pass through the folder without listing it. Connecting to a Unix
    // socket needs write permission on it, hence 0666 on the next line. Without both, the kernel
    // would stop the connection and the daemon's own check would not be reached.
    ASSERT_EQ(chmod(daemon.supportFolder().c_str(), 0711), 0);
    ASSERT_EQ(chmod(daemon.socketPath().c_str(), 0666), 0);

    FrameClient other(daemon.clientPath(), TermProtocol::socketName(),
                      ClientUser{nobody->pw_uid, nobody->pw_gid, daemon.supportFolder()});
    ASSERT_TRUE(other.connected()) << "the other user could not connect";
    other.send(Frame(Kind::hello, TermProtocol::noSession));
    EXPECT_TRUE(other.waitForClose());
    EXPECT_TRUE(other.skipped.empty());
    EXPECT_EQ(daemon.countLog("refused a local client that is not Corvalune"), 0) << "refused before the caller check";
    FrameClient app(daemon);
    EXPECT_TRUE(app.hello());
}

TEST(Startup, AppSignedWithAnotherIdentifierIsRefused)
{
    TermdProcess daemon;
    // Replaces the client at the expected path before the daemon starts. Path and signing are in
    // order, so the identifier is the only thing left to refuse.
    ASSERT_TRUE(stageClientCopy(daemon.clientPath(), "com.velmor.corvalune.other"));
    ASSERT_TRUE(daemon.start());
    FrameClient client(daemon);
    ASSERT_TRUE(client.connected());
    client.send(Frame(Kind::hello, TermProtocol::noSession));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(daemon.countLog("refused a local client that is not Corvalune"), 1);
}

TEST(Startup, MalformedLengthDropsOnlyThatClient)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    FrameClient bystander(daemon);
    ASSERT_TRUE(bystander.hello());
    // One length that is too small and one that is a single byte over 16 MiB.
    for (std::uint32_t length : {16u, 16u * 1024u * 1024u + 1u}) {
        FrameClient bad(daemon);
        Bytes bytes = *Frame(Kind::hello, TermProtocol::noSession).encoded();
        // The length goes out with its highest byte first: 16 becomes 0, 0, 0, 16, and 16777217
        // becomes 1, 0, 0, 1. Only three more bytes follow, so the daemon has to refuse on the
        // length alone and not wait for the rest.
        Bytes tail = {std::uint8_t(length >> 24),
                      std::uint8_t(length >> 16),
                      std::uint8_t(length >> 8),
                      std::uint8_t(length),
                      1,
                      2,
                      3};
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        int before = daemon.countLog(": malformed frame; dropping client");
        ASSERT_TRUE(bad.sendRaw(bytes));
        EXPECT_TRUE(bad.waitFor(Kind::welcome)) << "the frame before the bad length is handled";
        EXPECT_TRUE(bad.waitForClose());
        EXPECT_EQ(daemon.countLog(": malformed frame; dropping client"), before + 1);
    }
    // A second hello on the connection opened before the faults, which shows that it was neither
    // closed nor disturbed.
    EXPECT_TRUE(bystander.hello());
}

TEST(Startup, FramesSplitAcrossReadsAreHandledInOrder)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start());
    FrameClient app(daemon);
    Bytes bytes = *Frame(Kind::hello, TermProtocol::noSession).encoded();
    Bytes list = *Frame(Kind::list, TermProtocol::noSession).encoded();
    bytes.insert(bytes.end(), list.begin(), list.end());
    Bytes partial = *Frame(Kind::list, TermProtocol::noSession).encoded();
    // One write carries two whole frames and the first ten bytes of a third, so the daemon has to
    // split one read into frames and keep what is left over.
    bytes.insert(bytes.end(), partial.begin(), partial.begin() + 10);
    ASSERT_TRUE(app.sendRaw(bytes));
    std::vector<Kind> kinds;
    // Three answers for two frames, because hello alone brings both welcome and remoteStatus.
    for (int i = 0; i < 3; ++i) {
        auto f = app.next();
        ASSERT_TRUE(f);
        kinds.push_back(f->kind);
    }
    EXPECT_EQ(kinds, (std::vector{Kind::welcome, Kind::remoteStatus, Kind::sessions}));
    EXPECT_TRUE(app.silentFor(300ms)) << "the partial frame waits";
    // Sends the rest from byte 10 on. Had the daemon dropped the first ten bytes, it would take
    // these for the start of a new frame and read a wrong length.
    ASSERT_TRUE(app.sendRaw(ByteView(partial).subspan(10)));
    auto last = app.next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, Kind::sessions);
}

} // namespace
} // namespace corvalune::test
