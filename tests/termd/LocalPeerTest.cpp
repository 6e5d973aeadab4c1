// An app connection's queue over a real socket pair: raw output framed in place, and each session's own share
// of what is still unsent.
#include "DaemonFakes.hpp"

#include "termd/LocalPeer.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace corvalune::test {

using namespace corvalune::termd;
namespace {

const Uuid tabA = *Uuid::parse("0A0B0C0D-0000-4000-8000-0000000000C1");
const Uuid tabB = *Uuid::parse("0A0B0C0D-0000-4000-8000-0000000000C2");
constexpr std::size_t mebibyte = TermProtocol::rawChunkLength;

// A LocalPeer on one end of a socket pair; the test reads the other end and runs the peer's write waits.
struct Connection {
    Connection()
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            peer = std::make_shared<LocalPeer>(pair[0], *h.daemon);
            near = pair[0];
            far = pair[1];
        }
    }
    ~Connection()
    {
        if (far >= 0) ::close(far);
    }

    // Reads at most `limit` bytes that are there now, letting the peer write more as room appears.
    std::size_t readSome(std::size_t limit)
    {
        std::size_t got = 0;
        std::uint8_t buffer[64 * 1024];
        while (got < limit) {
            h.context.poll();
            h.context.restart();
            ssize_t n = ::recv(far, buffer, std::min(sizeof buffer, limit - got), MSG_DONTWAIT);
            if (n <= 0) break;
            reader.append(buffer, static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

    // Reads until the peer's queue is empty (or a generous deadline passes).
    void drain()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (peer->queuedBytes() > 0 && std::chrono::steady_clock::now() < deadline) readSome(1 << 30);
        readSome(1 << 30);
    }

    // Reads the admission ticket the peer sent as it started and echoes it, as the app does.
    bool echoTicket()
    {
        readSome(1 << 20);
        auto sent = reader.next();
        if (!sent || sent->kind != Kind::admitted) return false;
        const Bytes ticket = *Frame(Kind::ticket, TermProtocol::noSession, sent->payload).encoded();
        return ::send(far, ticket.data(), ticket.size(), 0) == static_cast<ssize_t>(ticket.size());
    }

    std::vector<Frame> frames()
    {
        std::vector<Frame> out;
        while (auto frame = reader.next()) out.push_back(std::move(*frame));
        return out;
    }

    DaemonHarness h;
    std::shared_ptr<LocalPeer> peer;
    int near = -1; // the peer's end, owned by the peer
    int far = -1;
    TermProtocol::FrameReader reader;
};

Bytes pattern(std::size_t size, std::uint8_t seed)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return out;
}

TEST(LocalPeer, OutputIsCutIntoFramesOfOneMebibyteWhereverThePartsEnd)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> parts;
    };
    const Case cases[] = {
        {"one small part", {80}},
        {"exactly one frame", {mebibyte}},
        {"a part ends just before a frame's end", {3, mebibyte - 4, 5}},
        {"a replay: reset, then the ring's two halves", {4, mebibyte + mebibyte / 2, mebibyte / 3}},
        {"empty parts in between", {0, 10, 0, mebibyte, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection link;
        ASSERT_TRUE(link.peer);
        std::vector<Bytes> storage;
        Bytes expected;
        for (std::size_t size : c.parts) {
            storage.push_back(pattern(size, static_cast<std::uint8_t>(storage.size())));
            expected.insert(expected.end(), storage.back().begin(), storage.back().end());
        }
        std::vector<ByteView> parts(storage.begin(), storage.end());
        link.peer->sendOutput(tabA, parts);
        link.peer->send(Frame(Kind::replayDone, tabA));
        link.drain();

        auto frames = link.frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().kind, Kind::replayDone) << "what follows the output comes after all of it";
        frames.pop_back();
        ASSERT_EQ(frames.size(), (expected.size() + mebibyte - 1) / mebibyte);
        Bytes received;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].kind, Kind::output);
            EXPECT_EQ(frames[i].session, tabA);
            if (i + 1 < frames.size()) {
                EXPECT_EQ(frames[i].payload.size(), mebibyte);
            }
            received.insert(received.end(), frames[i].payload.begin(), frames[i].payload.end());
        }
        EXPECT_TRUE(received == expected);
    }
}

std::size_t systemSendBufferLimit()
{
    std::size_t limit = 0;
    std::ifstream("/proc/sys/net/core/wmem_max") >> limit;
    return limit;
}

int sendBuffer(int fd)
{
    int size = 0;
    socklen_t length = sizeof size;
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length);
    return size;
}

// An attach's replay, sent while the client reads nothing: where the system allows a socket buffer that
// large, the kernel takes all of it in one go and nothing is left in our queue to copy and wait for room;
// the socket's buffer is small again for what follows, and the replay still counts against its session.
TEST(LocalPeer, AReplayGoesToTheKernelWholeAndTheSocketBufferIsSmallAgainAfterIt)
{
    Connection link;
    ASSERT_TRUE(link.peer);
    const Bytes replay = pattern(2 * mebibyte, 3);
    if (systemSendBufferLimit() < replay.size()) GTEST_SKIP() << "the system caps socket buffers below a replay";
    const int peerFd = link.near;
    const int small = sendBuffer(peerFd);

    ByteView view(replay);
    link.peer->sendOutput(tabA, std::span(&view, 1));
    int unread = 0;
    ASSERT_EQ(ioctl(peerFd, SIOCOUTQ, &unread), 0);
    const std::size_t framed = replay.size() + 2 * (TermProtocol::lengthSize + TermProtocol::headerSize);
    EXPECT_GE(static_cast<std::size_t>(unread), framed) << "all of it in the kernel, none queued";
    EXPECT_EQ(link.peer->queuedBytes(), framed);
    EXPECT_EQ(link.peer->queuedOutput(tabA), framed) << "a hold in that tab still sees the replay";
    EXPECT_EQ(sendBuffer(peerFd), small);

    link.peer->send(Frame(Kind::replayDone, tabA));
    link.drain();
    auto frames = link.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].kind, Kind::replayDone);
    EXPECT_EQ(link.peer->queuedOutput(tabA), 0u);
}

TEST(LocalPeer, EachSessionIsChargedOnlyItsOwnUnsentOutput)
{
    Connection link;
    ASSERT_TRUE(link.peer);
    Bytes flood = pattern(3 * mebibyte, 1);
    Bytes echo = TermProtocol::bytesOf("k");
    ByteView floodView(flood);
    ByteView echoView(echo);
    link.peer->sendOutput(tabA, std::span(&floodView, 1));
    link.peer->sendOutput(tabB, std::span(&echoView, 1));
    link.peer->sendOutput(tabA, std::span(&floodView, 1));

    const std::size_t echoFrame = TermProtocol::lengthSize + TermProtocol::headerSize + 1;
    EXPECT_EQ(link.peer->queuedOutput(tabB), echoFrame);
    EXPECT_GT(link.peer->queuedOutput(tabA), 4 * mebibyte);
    // As the client reads, runs are paid off in part and in whole; the shares always add up to the queue.
    while (link.peer->queuedBytes() > 0) {
        EXPECT_EQ(link.peer->queuedOutput(tabA) + link.peer->queuedOutput(tabB), link.peer->queuedBytes());
        if (link.readSome(300 * 1024) == 0) break;
    }
    link.drain();
    EXPECT_EQ(link.peer->queuedBytes(), 0u);
    EXPECT_EQ(link.peer->queuedOutput(tabA), 0u);
    EXPECT_EQ(link.peer->queuedOutput(tabB), 0u);
}

// The log goes to standard error too, where this test reads it; set before anything logs.
const int verboseLog = ::setenv("CORVALUNE_VERBOSE", "1", 1);

int linesWith(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(LocalPeer, FrameOverTheSizeLimitIsDroppedAndLoggedOncePerClient)
{
    Connection first;
    Connection second;
    ASSERT_TRUE(first.peer && second.peer);
    const Frame oversize(Kind::info, tabA, Bytes(TermProtocol::maxPayloadLength + 1, 'x'));
    const Frame small(Kind::info, tabA, TermProtocol::bytesOf("{}"));

    testing::internal::CaptureStderr();
    first.peer->send(oversize);
    first.peer->send(oversize);
    first.peer->send(small);
    second.peer->send(oversize);
    const std::string log = testing::internal::GetCapturedStderr();

    // Both clients are this process, and each line names it.
    const std::string line =
        "[ERROR] client " + std::to_string(getpid()) + ": dropped a info frame of 16777200 bytes: over the size limit";
    EXPECT_EQ(linesWith(log, line), 2) << log;
    // The limit itself still goes through, and so does what follows a dropped frame.
    first.peer->send(Frame(Kind::info, tabB, Bytes(TermProtocol::maxPayloadLength, 'y')));
    first.drain();
    auto frames = first.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, TermProtocol::bytesOf("{}"));
    EXPECT_EQ(frames[1].payload.size(), TermProtocol::maxPayloadLength);
    EXPECT_FALSE(first.peer->closed());
}

// The app ends its tabs and quits at once, leaving our output unread: a write fails before its closeAll was
// read, and the closeAll is carried out all the same.
TEST(LocalPeer, FramesSentJustBeforeTheClientWentAreHandledWhenAWriteFailsFirst)
{
    Connection c;
    ASSERT_TRUE(c.peer);
    c.h.daemon->add(c.peer);
    c.peer->start();
    ASSERT_TRUE(c.echoTicket());
    const Bytes closeAll = *Frame(Kind::closeAll, TermProtocol::noSession).encoded();
    ASSERT_EQ(::send(c.far, closeAll.data(), closeAll.size(), 0), static_cast<ssize_t>(closeAll.size()));
    c.peer->send(Frame(Kind::info, tabA, TermProtocol::bytesOf("{}"))); // left unread
    ::close(c.far);
    c.far = -1;

    testing::internal::CaptureStderr();
    c.peer->send(Frame(Kind::info, tabB, TermProtocol::bytesOf("{}"))); // fails: the client is gone
    EXPECT_TRUE(c.h.exits.empty()) << "nothing is handled from inside a send";
    c.h.context.poll();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.h.exits, (std::vector<int>{0})) << "the closeAll was read and carried out";
    EXPECT_TRUE(c.peer->closed());
    EXPECT_FALSE(c.h.daemon->isRegistered(*c.peer));
    // First the request, then the failed write, logged once.
    const std::string failed = "[ERROR] client " + std::to_string(getpid()) + ": write: Broken pipe";
    EXPECT_EQ(linesWith(log, failed), 1) << log;
    EXPECT_LT(log.find("[INFO] closing every session"), log.find(failed)) << log;
}

// One tab floods while the app reads nothing; then another tab echoes a key. What the echo waits behind is
// counted in bytes: the flood's shell is held once the client has that much of it unread, wherever those
// bytes wait (our queue or the kernel's socket buffer), and it is let go once the client has read them. While
// keys are being typed in the other tab, the flood's passes shrink to keep far less of it ahead of their echoes.
TEST(LocalPeer, AnotherTabsFloodAheadOfAnEchoIsBoundedAndTheHoldEndsWhenTheClientReads)
{
    struct Case {
        const char* name;
        std::string input; // sent to the quiet tab before the flood
        bool typing;
        std::size_t mostAhead;
    };
    for (const Case& test : {
             // The mark is a pass and a half; one pass more may have gone out before the hold.
             Case{"nobody typing", "", false, 160u * 1024},
             // Passes read only what keeps 32 KiB unread.
             Case{"keys typed in the quiet tab", "ls", true, 32u * 1024},
             // A cursor report is the terminal's answer to its program, not a person waiting.
             Case{"a terminal's reply in the quiet tab", "\x1b[12;40R", false, 160u * 1024},
         }) {
        SCOPED_TRACE(test.name);
        Connection c;
        ASSERT_TRUE(c.peer);
        c.h.daemon->add(c.peer);
        for (const Uuid& tab : {tabA, tabB}) {
            TermProtocol::CreateRequest request{"/bin/sh", "-sh", {}, "/tmp", {80, 24}};
            c.h.daemon->handle(TermProtocol::makeFrame(Kind::create, tab, request), c.peer);
        }
        ASSERT_EQ(c.h.runners.size(), 2u);
        auto flood = c.h.runners[0];
        auto quiet = c.h.runners[1];
        c.drain();
        c.frames();
        if (!test.input.empty()) {
            c.h.daemon->handle(Frame(Kind::input, tabB, TermProtocol::bytesOf(test.input)), c.peer);
        }

        // The shell hands out a pass at a time, as much as the pass may take, for as long as it is not held,
        // as terminal reads would.
        int passes = 0;
        std::size_t largest = 0;
        while (passes < 64 && (flood->pauses.empty() || !flood->pauses.back())) {
            std::size_t pass = flood->passLimit > 0 ? std::min<std::size_t>(flood->passLimit, 64 * 1024) : 64 * 1024;
            flood->emit(std::string(pass, 'f'));
            largest = std::max(largest, pass);
            ++passes;
        }
        ASSERT_EQ(flood->pauses, (std::vector<bool>{true})) << "after " << passes << " passes";
        EXPECT_EQ(largest < 64 * 1024, test.typing) << "short passes only while someone types";
        quiet->emit("k");

        std::size_t ahead = 0;
        bool echoed = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!echoed && std::chrono::steady_clock::now() < deadline) {
            c.readSome(4096);
            for (const Frame& frame : c.frames()) {
                if (frame.session == tabB && frame.kind == Kind::output) echoed = true;
                if (frame.session == tabA && frame.kind == Kind::output && !echoed) ahead += frame.payload.size();
            }
        }
        ASSERT_TRUE(echoed);
        EXPECT_LE(ahead, test.mostAhead);
        c.drain();
        EXPECT_EQ(flood->pauses, (std::vector<bool>{true, false})) << "let go as the client read, before any timer";
        if (test.typing) {
            EXPECT_GT(flood->passLimit, 0u);
            // Once the keys stop, passes are whole again.
            c.h.advance(1.5);
            flood->emit(std::string(64 * 1024, 'f'));
            EXPECT_EQ(flood->passLimit, 0u);
        }
    }
}

} // namespace
} // namespace corvalune::test

namespace corvalune::test {
namespace {

// Who may speak on an admitted connection: the process that was admitted (here the test itself, which made
// the socket pair), and only from the ticket on. Bytes of another process, anything before the ticket and
// descriptors sent along end the connection as a refused client.
TEST(LocalPeer, OnlyTheAdmittedProcessSpeaksAndOnlyFromItsTicketOn)
{
    enum class Writer { self, child };
    struct Step {
        Writer writer;
        bool ticket; // the ticket echoed (or, with `wrong`, a ticket with one byte changed)
        bool list; // a list request, answered with `sessions` while the connection is taken
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool wrong = false;
        bool withDescriptor = false;
        bool refused = false;
    };
    const Case cases[] = {
        {"the ticket, then a request", {{Writer::self, true, true}}},
        {"a request before the ticket", {{Writer::self, false, true}}, false, false, true},
        {"a ticket with one byte changed", {{Writer::self, true, true}}, true, false, true},
        {"the ticket written by another process", {{Writer::child, true, false}}, false, false, true},
        {"another process after the ticket",
         {{Writer::self, true, true}, {Writer::child, false, true}},
         false,
         false,
         true},
        {"a descriptor sent along with the ticket", {{Writer::self, true, true}}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection link;
        ASSERT_TRUE(link.peer);
        link.h.daemon->add(link.peer);
        link.peer->start();
        link.readSome(1 << 20);
        auto sent = link.reader.next();
        ASSERT_TRUE(sent);
        ASSERT_EQ(sent->kind, Kind::admitted);
        ASSERT_EQ(sent->payload.size(), TermProtocol::ticketLength);
        Bytes ticket = sent->payload;
        if (c.wrong) ticket[5] ^= 1;

        testing::internal::CaptureStderr();
        int answers = 0;
        for (const Step& step : c.steps) {
            Bytes bytes;
            if (step.ticket) Frame(Kind::ticket, TermProtocol::noSession, ticket).appendEncoded(bytes);
            if (step.list) Frame(Kind::list, TermProtocol::noSession).appendEncoded(bytes);
            if (step.writer == Writer::self) {
                iovec piece{bytes.data(), bytes.size()};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                msghdr message{};
                message.msg_iov = &piece;
                message.msg_iovlen = 1;
                if (c.withDescriptor) {
                    message.msg_control = control;
                    message.msg_controllen = sizeof control;
                    cmsghdr* header = CMSG_FIRSTHDR(&message);
                    header->cmsg_level = SOL_SOCKET;
                    header->cmsg_type = SCM_RIGHTS;
                    header->cmsg_len = CMSG_LEN(sizeof(int));
                    const int passed = STDIN_FILENO;
                    std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
                }
                ASSERT_EQ(::sendmsg(link.far, &message, 0), static_cast<ssize_t>(bytes.size()));
            } else {
                pid_t child = fork();
                if (child == 0) _exit(::send(link.far, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) ? 0 : 1);
                ASSERT_GT(child, 0);
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            // The peer has handled the bytes once it answered the request or let the connection go.
            const int before = answers;
            for (int i = 0; i < 2000 && !link.peer->closed() && answers == before; ++i) {
                link.readSome(1 << 20);
                for (const Frame& frame : link.frames()) answers += frame.kind == Kind::sessions ? 1 : 0;
                if (answers == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(link.peer->closed(), c.refused);
        EXPECT_EQ(link.h.daemon->isRegistered(*link.peer), !c.refused);
        EXPECT_EQ(linesWith(log, "refused a local client that is not Corvalune"), c.refused ? 1 : 0) << log;
        // What the admitted process sent after its ticket is handled, also when another process speaks later.
        const bool answered =
            !c.wrong && !c.withDescriptor && c.steps.front().writer == Writer::self && c.steps.front().ticket;
        EXPECT_EQ(answers, answered ? 1 : 0);
    }
}

} // namespace
} // namespace corvalune::test
