// The daemon client against a scripted daemon on a real unix socket: the first frame, delivery order and
// threads, a poisoned stream, silent disconnects, frames over the limit, long paths, a daemon of another
// user and the detached start of the daemon.

#include "Corvalune/terminal/TermClient.hpp"
#include "ClientTestSetup.hpp"
#include "protocol/Records.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace corvalune::app::test {
namespace {

using TermProtocol::Frame;
using TermProtocol::Kind;

// A listening socket that plays the daemon. Like the daemon, it sends a ticket once it has taken a
// connection, and the client's first frame must echo it; read() checks that frame and leaves it out.
class FakeDaemon {
public:
    explicit FakeDaemon(const std::string& path) : path_(path)
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        ::listen(listener_, 4);
    }
    ~FakeDaemon()
    {
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    // Takes the connection; `admit` sends the ticket at once.
    void accept(bool admit = true)
    {
        peer_ = ::accept(listener_, nullptr, nullptr);
        if (admit) this->admit();
    }
    void admit() { write(Frame(Kind::admitted, TermProtocol::noSession, ticket())); }
    static Bytes ticket() { return Bytes{7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; }
    void write(const Bytes& bytes) const
    {
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void write(const Frame& frame) const { write(*frame.encoded()); }
    void closePeer()
    {
        ::close(peer_);
        peer_ = -1;
        reader_ = {};
        ticketSeen_ = false;
    }
    // Reads frames until `count` are cut or the stream ends.
    std::vector<Frame> read(std::size_t count)
    {
        std::vector<Frame> out;
        while (out.size() < count) {
            while (auto f = reader_.next()) {
                if (!ticketSeen_) {
                    EXPECT_EQ(f->kind, Kind::ticket) << "the first frame echoes the ticket";
                    EXPECT_EQ(f->payload, ticket());
                    ticketSeen_ = true;
                    continue;
                }
                out.push_back(*f);
                if (out.size() == count) return out;
            }
            std::uint8_t buffer[65536];
            ssize_t n = ::read(peer_, buffer, sizeof buffer);
            if (n <= 0) break;
            raw_.insert(raw_.end(), buffer, buffer + n);
            reader_.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Reads until the client closes its side.
    void readToEnd() { read(SIZE_MAX); }
    const Bytes& raw() const { return raw_; }

private:
    std::string path_;
    int listener_ = -1;
    int peer_ = -1;
    TermProtocol::FrameReader reader_;
    bool ticketSeen_ = false;
    Bytes raw_;
};

// Every kind the protocol knows, so the harness hears whatever the daemon sends.
std::vector<Kind> everyKind()
{
    std::vector<Kind> kinds;
    for (int byte = 0; byte < 256; ++byte)
        if (TermProtocol::isKnownKind(static_cast<std::uint8_t>(byte))) kinds.push_back(static_cast<Kind>(byte));
    return kinds;
}

struct ClientHarness {
    TempDir dir;
    GMainContext* context = g_main_context_new();
    std::shared_ptr<GlibMainQueue> main = std::make_shared<GlibMainQueue>(context);
    std::string socket = (dir.path() / "termd-v3.sock").string();
    std::shared_ptr<TermClient> client;
    std::vector<Frame> frames;
    int connects = 0;
    int disconnects = 0;
    std::vector<sigc::connection> subscriptions;

    explicit ClientHarness(TermClient::Options options = {})
    {
        if (options.socketPath.empty()) options.socketPath = socket;
        if (options.helperPath.empty()) options.helperPath = (dir.path() / "missing-helper").string();
        client = TermClient::make(main, options);
        subscriptions = {client->subscribe(everyKind(), [this](const Frame& f) { frames.push_back(f); }),
                         client->onConnect([this] { ++connects; }), client->onDisconnect([this] { ++disconnects; })};
    }
    ~ClientHarness()
    {
        for (auto& subscription : subscriptions) subscription.disconnect();
        client.reset();
        main.reset();
        g_main_context_unref(context);
    }
    // Runs the main context until `done` holds; the bound only keeps a broken test from hanging.
    bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 20000 && !done(); ++i) {
            while (g_main_context_iteration(context, FALSE)) {}
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Runs whatever is due, a few turns long.
    void pump()
    {
        for (int i = 0; i < 20; ++i) {
            while (g_main_context_iteration(context, FALSE)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST(TermClient, HelloIsTheFirstFrameAndOnConnectFollows)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    auto listing = h.client->onConnect([&] { h.client->send(Frame(Kind::list, TermProtocol::noSession)); });
    ASSERT_TRUE(h.client->connect(false));
    EXPECT_TRUE(h.client->isConnected());
    EXPECT_GE(h.client->fd(), 0);
    ASSERT_TRUE(h.client->connect(true)) << "already connected";
    daemon.accept();
    ASSERT_TRUE(h.pumpUntil([&] { return h.connects == 1; }));
    auto frames = daemon.read(2);
    ASSERT_EQ(frames.size(), 2u);
    // The ticket echoed, then hello.
    Bytes first{0, 0, 0, 0x21, 18};
    first.insert(first.end(), 16, 0);
    const Bytes ticket = FakeDaemon::ticket();
    first.insert(first.end(), ticket.begin(), ticket.end());
    first.insert(first.end(), {0, 0, 0, 0x1E, 1});
    first.insert(first.end(), 16, 0);
    auto body = TermProtocol::bytesOf(R"({"version":3})");
    first.insert(first.end(), body.begin(), body.end());
    EXPECT_EQ(Bytes(daemon.raw().begin(), daemon.raw().begin() + static_cast<std::ptrdiff_t>(first.size())), first);
    EXPECT_EQ(frames[1].kind, Kind::list);
    EXPECT_EQ(h.connects, 1) << "one connection, one hello";
}

TEST(TermClient, NothingAnsweringWithoutStartIsQuiet)
{
    ClientHarness h;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.client->connect(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(h.client->isConnected());
    EXPECT_EQ(h.client->fd(), -1);
    // Sends while not connected are dropped without harm.
    h.client->send(Frame(Kind::list, TermProtocol::noSession));
}

TEST(TermClient, SupportFolderIsPrivate)
{
    TempDir dir;
    std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    auto path = TermClient::socketPath();
    EXPECT_EQ(path, (dir.path() / "data" / "Corvalune Terminal" / "termd-v3.sock").string());
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "data" / "Corvalune Terminal").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ::setenv("XDG_DATA_HOME", old.c_str(), 1);
}

TEST(TermClient, FramesArriveInOrderAndOutputGoesToItsSink)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    Uuid tab = uuid(1);
    std::atomic<int> chunks{0};
    std::atomic<bool> onMainThread{false};
    auto testThread = std::this_thread::get_id();
    std::string received;
    std::mutex lock;
    h.client->setSink(tab, [&](ByteView bytes) {
        if (std::this_thread::get_id() == testThread) onMainThread = true;
        std::lock_guard guard(lock);
        received.append(bytes.begin(), bytes.end());
        ++chunks;
    });
    Bytes batch;
    Frame(Kind::welcome, TermProtocol::noSession, TermProtocol::bytesOf(R"({"version":3,"pid":1})"))
        .appendEncoded(batch);
    Frame(Kind::output, tab, TermProtocol::bytesOf("hello")).appendEncoded(batch);
    Frame(Kind::output, uuid(9), TermProtocol::bytesOf("nobody")).appendEncoded(batch);
    Frame(Kind::replayDone, tab).appendEncoded(batch);
    daemon.write(batch);
    ASSERT_TRUE(h.pumpUntil([&] { return h.frames.size() == 2 && chunks == 1; }));
    EXPECT_EQ(h.frames[0].kind, Kind::welcome);
    EXPECT_EQ(h.frames[1].kind, Kind::replayDone);
    EXPECT_EQ(received, "hello");
    EXPECT_FALSE(onMainThread);
    h.client->removeSink(tab);
    daemon.write(Frame(Kind::output, tab, TermProtocol::bytesOf("late")));
    daemon.write(Frame(Kind::replayDone, tab));
    ASSERT_TRUE(h.pumpUntil([&] { return h.frames.size() == 3; }));
    EXPECT_EQ(received, "hello");
}

TEST(TermClient, ABadLengthEndsTheConnectionOnce)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    Bytes batch;
    Frame(Kind::info, uuid(1), TermProtocol::bytesOf("{}")).appendEncoded(batch);
    Frame(Kind::agentState, uuid(1), TermProtocol::bytesOf("{}")).appendEncoded(batch);
    batch.insert(batch.end(), {0, 0, 0, 16});
    batch.insert(batch.end(), 16, 0);
    testing::internal::CaptureStderr();
    daemon.write(batch);
    ASSERT_TRUE(h.pumpUntil([&] { return h.disconnects == 1; }));
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.frames.size(), 2u);
    EXPECT_FALSE(h.client->isConnected());
    EXPECT_THAT(log, testing::HasSubstr("[INFO] Terminal: helper connection closed"));
    EXPECT_EQ(log.find("helper connection closed"), log.rfind("helper connection closed"));
    // No reconnection: the daemon sees nothing more, and sends after the loss do not kill the app.
    h.client->send(Frame(Kind::list, TermProtocol::noSession));
    EXPECT_EQ(h.disconnects, 1);
}

TEST(TermClient, TheDaemonClosingIsReportedAndWritesAfterwardAreHarmless)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    daemon.closePeer();
    for (int i = 0; i < 50; ++i) h.client->send(Frame(Kind::input, uuid(1), Bytes(1000, 'x')));
    ASSERT_TRUE(h.pumpUntil([&] { return h.disconnects == 1; }));
    EXPECT_FALSE(h.client->isConnected());
}

TEST(TermClient, DisconnectIsSilentButWritesWhatWasQueued)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    bool sinkKept = false;
    h.client->setSink(uuid(1), [&](ByteView) { sinkKept = true; });
    h.client->send(Frame(Kind::closeAll, TermProtocol::noSession));
    h.client->disconnect();
    h.client->send(Frame(Kind::list, TermProtocol::noSession));
    daemon.readToEnd();
    TermProtocol::FrameReader reader;
    reader.append(ByteView(daemon.raw()));
    std::vector<Kind> kinds;
    while (auto f = reader.next()) kinds.push_back(f->kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::ticket, Kind::hello, Kind::closeAll}));
    h.pump();
    EXPECT_EQ(h.disconnects, 0);
    EXPECT_FALSE(h.client->isConnected());
}

// The daemon's first answer: it has checked and taken the connection.
Frame welcome()
{
    return Frame(Kind::welcome, TermProtocol::noSession, TermProtocol::bytesOf(R"({"version":3,"pid":1})"));
}

// "End Tabs" flushes its closeAll before the app goes: a flush that returned true must mean the bytes
// are out, so a client torn down right after (its queue dropped, its socket shut) still delivers them.
TEST(TermClient, FlushWaitsUntilQueuedFramesAreWritten)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    EXPECT_FALSE(h.client->flush(std::chrono::milliseconds(0))) << "no connection";
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    daemon.write(welcome());
    // Far more than a socket buffer holds: it cannot be written while nobody reads.
    Bytes big(8 * 1024 * 1024);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
    h.client->send(Frame(Kind::input, uuid(1), big));
    h.client->send(Frame(Kind::closeAll, TermProtocol::noSession));
    EXPECT_FALSE(h.client->flush(std::chrono::milliseconds(50)));

    std::vector<Frame> frames;
    std::thread reader([&] { frames = daemon.read(SIZE_MAX); });
    EXPECT_TRUE(h.client->flush(std::chrono::seconds(60)));
    h.client.reset();
    reader.join();
    std::vector<Kind> kinds;
    for (const auto& f : frames) kinds.push_back(f.kind);
    ASSERT_EQ(kinds, (std::vector<Kind>{Kind::hello, Kind::input, Kind::closeAll}));
    EXPECT_EQ(frames[1].payload, big);
}

TEST(TermClient, FlushFailsWhenTheConnectionBreaks)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    daemon.write(welcome());
    EXPECT_TRUE(h.client->flush(std::chrono::seconds(60))) << "only hello queued";
    daemon.closePeer();
    // The peer is gone: the writer fails on this frame and the flush reports it rather than success.
    h.client->send(Frame(Kind::input, uuid(1), Bytes(8 * 1024 * 1024, 'x')));
    EXPECT_FALSE(h.client->flush(std::chrono::seconds(60)));
}

// The daemon ends everything on closeAll and hangs up at once: the frame was written whole, so a flush
// that starts only after the client has already seen the hang-up still reports success.
TEST(TermClient, FlushAfterTheDaemonHungUpOnTheWrittenFrameSucceeds)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    h.client->send(Frame(Kind::closeAll, TermProtocol::noSession));
    auto frames = daemon.read(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].kind, Kind::closeAll);
    daemon.write(welcome());
    daemon.closePeer();
    ASSERT_TRUE(h.pumpUntil([&] { return h.disconnects == 1; }));
    EXPECT_TRUE(h.client->flush(std::chrono::seconds(60)));
    // A frame queued after the break was never written: no flush may call it out.
    h.client->send(Frame(Kind::list, TermProtocol::noSession));
    EXPECT_FALSE(h.client->flush(std::chrono::milliseconds(50)));
}

// The daemon takes nothing a client wrote before it admitted it, and refuses one that has gone by then: the
// client writes only once the daemon's ticket came, its echo first. An app that quits right after starting
// its first tab waits for that, and a daemon that hangs up without a ticket took nothing.
TEST(TermClient, FlushWaitsForTheDaemonToTakeTheConnection)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept(false);
    h.client->send(Frame(Kind::create, uuid(1), TermProtocol::bytesOf("{}")));
    EXPECT_FALSE(h.client->flush(std::chrono::milliseconds(50))) << "the daemon has not taken the connection";

    std::atomic<bool> flushed{false};
    std::thread waiting([&] { flushed = h.client->flush(std::chrono::seconds(60)); });
    daemon.admit();
    waiting.join();
    EXPECT_TRUE(flushed);
    // Everything came after the ticket's echo (read() checks that it came first).
    auto frames = daemon.read(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, Kind::hello);
    EXPECT_EQ(frames[1].kind, Kind::create);

    // A second connection that the daemon refuses: it hangs up without a word.
    h.client->disconnect();
    daemon.closePeer();
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept(false);
    daemon.closePeer();
    EXPECT_FALSE(h.client->flush(std::chrono::seconds(60)));
}

TEST(TermClient, LargeFramesArriveWholeAndInOrder)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    Bytes big(8 * 1024 * 1024);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) h.client->send(Frame(Kind::resize, uuid(2), TermProtocol::bytesOf("{}")));
    });
    h.client->send(Frame(Kind::input, uuid(1), big));
    other.join();
    auto frames = daemon.read(22);
    ASSERT_EQ(frames.size(), 22u);
    auto it = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.kind == Kind::input; });
    ASSERT_NE(it, frames.end());
    EXPECT_EQ(it->payload, big);
}

TEST(TermClient, AFrameOverTheLimitIsReportedAndTheStreamGoesOn)
{
    ClientHarness h;
    FakeDaemon daemon(h.socket);
    ASSERT_TRUE(h.client->connect(false));
    daemon.accept();
    testing::internal::CaptureStderr();
    h.client->send(Frame(Kind::input, uuid(1), Bytes(TermProtocol::maxPayloadLength + 1, 'x')));
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, testing::HasSubstr("[ERROR] Terminal: input frame for " + uuid(1).string() +
                                        " is over the frame limit (16777200 bytes); not sent"));
    h.client->send(Frame(Kind::list, TermProtocol::noSession));
    auto frames = daemon.read(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, Kind::hello);
    EXPECT_EQ(frames[1].kind, Kind::list);
    EXPECT_TRUE(h.client->isConnected());
}

TEST(TermClient, PathsLongerThanTheAddressNeverConnect)
{
    for (std::size_t length : {103u, 104u}) {
        TempDir dir;
        std::string base = dir.path().string() + "/";
        std::string path = base + std::string(length - base.size() - 5, 'p') + ".sock";
        ASSERT_EQ(path.size(), length);
        TermClient::Options options;
        options.socketPath = path;
        ClientHarness h(options);
        // A listener can only bind paths that fit; the 104-byte one is refused by the client before connecting.
        std::unique_ptr<FakeDaemon> daemon;
        if (length == 103) daemon = std::make_unique<FakeDaemon>(path);
        EXPECT_EQ(h.client->connect(false), length == 103) << length;
    }
}

// A listener held by a child process that listens as `uid`. The socket is bound before the child changes
// user, so the file stays ours and connecting is allowed; the peer credentials are those of listen().
class ListenerAs {
public:
    ListenerAs(const std::string& path, uid_t uid)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        int ready[2], hold[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(hold, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls in the child of a threaded process. The ends kept by the parent are closed,
            // so the parent closing its end of `hold` ends the child.
            ::close(ready[0]);
            ::close(hold[1]);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            char ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                              ::setuid(uid) == 0 && ::listen(fd, 4) == 0
                          ? 1
                          : 0;
            (void)!::write(ready[1], &ok, 1);
            char byte;
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {}
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char ok = 0;
        listening_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        path_ = path;
    }
    ~ListenerAs()
    {
        ::close(hold_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        ::unlink(path_.c_str());
    }
    bool listening() const { return listening_; }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool listening_ = false;
    std::string path_;
};

// Keystrokes and the environment must never go to a daemon some other user put at our socket's path.
TEST(TermClient, ADaemonOfAnotherUserIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user; run as root to cover the peer check";
    passwd* nobody = ::getpwnam("nobody");
    const uid_t other = nobody ? nobody->pw_uid : 65534;
    ASSERT_NE(other, ::getuid());
    struct Case {
        uid_t listener;
        bool connects;
    };
    for (auto c : {Case{::getuid(), true}, Case{other, false}}) {
        ClientHarness h;
        ListenerAs daemon(h.socket, c.listener);
        ASSERT_TRUE(daemon.listening()) << "uid " << c.listener;
        EXPECT_EQ(h.client->connect(false), c.connects) << "uid " << c.listener;
        EXPECT_EQ(h.client->isConnected(), c.connects);
    }
}

// The stub ends without listening: the end of its pipe tells the client so, without waiting out the tries.
TEST(TermClient, StartsTheHelperDetachedAndGivesUpWhenItEndsWithoutListening)
{
    TempDir dir;
    std::string report = (dir.path() / "report").string();
    ::setenv("STUB_REPORT", report.c_str(), 1);
    TermClient::Options options;
    options.helperPath = CORVALUNE_HELPER_STUB;
    ClientHarness h(options);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.client->connect(true));
    auto log = testing::internal::GetCapturedStderr();
    ::unsetenv("STUB_REPORT");
    EXPECT_THAT(log, testing::HasSubstr("[ERROR] Terminal: the helper did not start listening"));
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_THAT(text.str(),
                testing::StartsWith(std::string("arg ") + CORVALUNE_HELPER_STUB + "\narg --socket\narg " + h.socket +
                                    "\narg --ready-fd\narg 3\nsession-leader yes\nfd 0 /dev/null\n"
                                    "fd 1 /dev/null\nfd 2 /dev/null\nfd 3 pipe:["));
    EXPECT_THAT(text.str(), testing::Not(testing::HasSubstr("fd 4")));
}

TEST(TermClient, AMissingHelperIsReported)
{
    ClientHarness h;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.client->connect(true));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("[ERROR] Terminal: helper missing from the bundle"));
}

// The stub as a helper that says it listens only when the test lets it. The FIFO stays open here, so what
// is written to it waits for the stub however late it starts; the stub's wait is bounded, and a test that
// ends without letting it go lets it go on the way out.
class HeldHelper {
public:
    explicit HeldHelper(const std::filesystem::path& folder)
        : go_((folder / "go").string()), launches_((folder / "launches").string())
    {
        EXPECT_EQ(::mkfifo(go_.c_str(), 0600), 0);
        fifo_ = ::open(go_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fifo_, 0);
        ::setenv("STUB_GO", go_.c_str(), 1);
        ::setenv("STUB_LAUNCHES", launches_.c_str(), 1);
    }
    ~HeldHelper()
    {
        if (!said_) sayListening();
        ::close(fifo_);
        ::unsetenv("STUB_GO");
        ::unsetenv("STUB_LAUNCHES");
    }
    void sayListening()
    {
        said_ = true;
        EXPECT_EQ(::write(fifo_, "g", 1), 1);
    }
    // How many times the client started it.
    int launches() const
    {
        std::ifstream in(launches_);
        int count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }

private:
    std::string go_;
    std::string launches_;
    int fifo_ = -1;
    bool said_ = false;
};

// Starting the helper holds nobody: the main loop goes on turning until the helper says it listens, and
// whoever asks meanwhile (without starting, or waiting on another thread) joins that one start.
TEST(TermClient, AStartRunsBesideTheMainLoopAndWhoeverAsksMeanwhileJoinsIt)
{
    TempDir stubFolder;
    HeldHelper helper(stubFolder.path());
    TermClient::Options options;
    options.helperPath = CORVALUNE_HELPER_STUB;
    ClientHarness h(options);
    std::vector<std::string> answers;
    auto answer = [&](const char* who) {
        return [&answers, &h, who](bool connected) {
            answers.push_back(std::string(who) + (connected ? " connected" : " failed") + ", connects " +
                              std::to_string(h.connects));
        };
    };
    ASSERT_EQ(h.client->connectAsync(true, answer("first")), DaemonLink::Connecting::pending);
    EXPECT_TRUE(h.client->isStarting());
    EXPECT_FALSE(h.client->isConnected());

    int turns = 0;
    for (int i = 1; i <= 3; ++i) {
        h.main->post([&] { ++turns; });
        ASSERT_TRUE(h.pumpUntil([&] { return turns == i; }));
    }
    EXPECT_TRUE(answers.empty()) << "the helper has not said it listens";
    EXPECT_TRUE(h.client->isStarting());

    EXPECT_EQ(h.client->connectAsync(false, answer("second")), DaemonLink::Connecting::pending);
    std::atomic<int> waited{-1};
    std::thread waiter([&] { waited = h.client->connect(true) ? 1 : 0; });

    FakeDaemon daemon(h.socket);
    helper.sayListening();
    ASSERT_TRUE(h.pumpUntil([&] { return answers.size() == 2; }));
    waiter.join();
    EXPECT_EQ(waited.load(), 1);
    // Each answer comes after the connection's own report.
    EXPECT_EQ(answers, (std::vector<std::string>{"first connected, connects 1", "second connected, connects 1"}));
    EXPECT_TRUE(h.client->isConnected());
    EXPECT_FALSE(h.client->isStarting());
    EXPECT_EQ(helper.launches(), 1);
    daemon.accept();
    auto frames = daemon.read(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, Kind::hello);
    EXPECT_EQ(h.client->connectAsync(true, answer("third")), DaemonLink::Connecting::connected);
}

// How a start asked for without waiting ends: the answer comes on the main loop either way, with the log
// lines of the waiting connect().
TEST(TermClient, AStartWithoutWaitingAnswersOnTheMainLoop)
{
    struct Case {
        const char* name;
        bool helperPresent;
        bool listens;
        const char* logged;
    };
    const Case cases[] = {
        {"it says it listens", true, true, "[INFO] Terminal: helper started"},
        {"it ends without listening", true, false, "[ERROR] Terminal: the helper did not start listening"},
        {"it is missing", false, false, "[ERROR] Terminal: helper missing from the bundle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir stubFolder;
        std::optional<HeldHelper> helper;
        if (c.listens) helper.emplace(stubFolder.path());
        TermClient::Options options;
        if (c.helperPresent) options.helperPath = CORVALUNE_HELPER_STUB;
        ClientHarness h(options);
        std::vector<bool> answers;
        testing::internal::CaptureStderr();
        ASSERT_EQ(h.client->connectAsync(true, [&](bool connected) { answers.push_back(connected); }),
                  DaemonLink::Connecting::pending);
        std::unique_ptr<FakeDaemon> daemon;
        if (c.listens) {
            daemon = std::make_unique<FakeDaemon>(h.socket);
            helper->sayListening();
        }
        const bool answered = h.pumpUntil([&] { return !answers.empty(); });
        auto log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered);
        EXPECT_EQ(answers, std::vector<bool>{c.listens});
        EXPECT_EQ(h.client->isConnected(), c.listens);
        EXPECT_FALSE(h.client->isStarting());
        EXPECT_THAT(log, testing::HasSubstr(c.logged));
        if (!c.helperPresent) {
            EXPECT_THAT(log, testing::Not(testing::HasSubstr("did not start listening")));
        }
        h.pump();
        EXPECT_EQ(answers.size(), 1u) << "answered once";
    }
}

TEST(TermClient, HelperIsFoundBesideTheProgram)
{
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::filesystem::path self = std::filesystem::canonical(exe);
    EXPECT_EQ(TermClient::helperPath(),
              (self.parent_path().parent_path() / "libexec/corvalune-terminal/corvalune-termd").string());
}

} // namespace
} // namespace corvalune::app::test
