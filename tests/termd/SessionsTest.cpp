// Shells driven over the socket: echo, replay, size ownership between two clients, exits and refreshes.
#include "TermdFixture.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace corvalune::test {
namespace {

namespace fs = std::filesystem;
using TermProtocol::Frame;
using TermProtocol::Kind;

// An executable script in HOME; shells started from it print exactly what the script says.
std::string script(const TermdProcess& daemon, const std::string& name, const std::string& body)
{
    fs::path path = daemon.home() / name;
    // The stream is a temporary, so the file is written and closed when this statement ends. Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

// The fields of a sizeOwner frame in a form that compares as a whole and prints readably when an
// expectation fails.
struct Owners {
    std::int64_t cols, rows;
    bool yours;
    friend bool operator==(const Owners&, const Owners&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Owners& o)
    {
        return out << o.cols << "x" << o.rows << (o.yours ? " yours" : " not yours");
    }
};

// The next n sizeOwner frames of a session.
std::vector<Owners> nextOwners(FrameClient& client, const Uuid& session, int n)
{
    std::vector<Owners> out;
    for (int i = 0; i < n; ++i) {
        auto f = client.waitFor(Kind::sizeOwner, session);
        // If no frame comes in time the list is returned short, so the caller's comparison fails
        // and shows which frames did arrive.
        if (!f) break;
        auto o = TermProtocol::decode<TermProtocol::SizeOwner>(f->payload).value_or(TermProtocol::SizeOwner{});
        out.push_back({o.cols, o.rows, o.yours});
    }
    return out;
}

// Each test gets a daemon of its own and one client that has said hello. The client is declared
// after the daemon, so it is destroyed first.
class Sessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(daemon.start());
        app = std::make_unique<FrameClient>(daemon);
        ASSERT_TRUE(app->hello());
    }
    TermdProcess daemon;
    std::unique_ptr<FrameClient> app;
    Uuid tab = newSession();
};

TEST_F(Sessions, CreateAndEcho)
{
    ASSERT_TRUE(app->create(tab, daemon));
    // The terminal echoes the typed line with its quotes, so "hello" without them can only be what
    // the command printed. The other tests split their words for the same reason.
    ASSERT_TRUE(app->typeText(tab, "echo hel''lo\n"));
    EXPECT_TRUE(app->waitForOutput(tab, "hello"));
    EXPECT_EQ(daemon.countLog("tab " + tab.string() + ": session started"), 1);
}

TEST_F(Sessions, ShellStartsCleanWithItsTabVariable)
{
    // Ignored signals and the blocked mask are inherited across fork and exec, so the lines grep
    // reads about itself tell what the shell was started with. The last exec keeps the session
    // alive while the output is examined.
    std::string probe = script(daemon, "probe.sh",
                               "grep -E '^Sig(Ign|Blk)' /proc/self/status\n"
                               // The shell's own descriptors, less the one reading this script and the
                               // one the listing itself opened (closed again by the time it is tested).
                               "for f in /proc/$$/fd/*; do [ -e \"$f\" ] && ! [ \"$f\" -ef \"$0\" ] && "
                               "printf '%s,' \"${f##*/}\"; done; echo fds-listed\n"
                               "env | grep -c '^CORVALUNE_TAB=' ; env | grep '^CORVALUNE_TAB='\n"
                               "pwd; echo probe-done; exec sleep 1000");
    // The request brings a stale CORVALUNE_TAB. The probe must still find exactly one such
    // variable, holding this tab's id, so the daemon has to replace the value rather than add a
    // second entry.
    ASSERT_TRUE(app->create(tab, daemon, 80, 24, probe, {"CORVALUNE_TAB=stale", "ONLY_IN_REQUEST=1"}));
    ASSERT_TRUE(app->waitForOutput(tab, "probe-done"));
    std::string out = app->outputOf(tab);
    // The text between a key and the end of its line, which the terminal writes as "\r\n". A
    // missing key gives an empty string, on which stoull throws, and that fails the test.
    auto value = [&](const std::string& key) {
        auto at = out.find(key);
        return at == std::string::npos ? std::string()
                                       : out.substr(at + key.size(), out.find('\r', at) - at - key.size());
    };
    // The masks are hexadecimal, with signal n at bit n - 1: SIGHUP is 1, hence 0x1, and SIGPIPE
    // is 13, hence 0x1000.
    unsigned long long ignored = std::stoull(value("SigIgn:\t"), nullptr, 16);
    unsigned long long blocked = std::stoull(value("SigBlk:\t"), nullptr, 16);
    EXPECT_EQ(ignored & 0x1, 0u) << "SIGHUP is not inherited as ignored";
    EXPECT_EQ(ignored & 0x1000, 0u) << "SIGPIPE is not inherited as ignored";
    EXPECT_EQ(blocked, 0u);
    // The leading line feed ties the list to the start of its line, so a descriptor listed before
    // 0 fails the check as surely as one after 2.
    EXPECT_NE(out.find("\n0,1,2,fds-listed"), std::string::npos) << "only the terminal reaches the shell: " << out;
    EXPECT_NE(out.find("1\r\nCORVALUNE_TAB=" + tab.string() + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(daemon.home().string() + "\r\nprobe-done"), std::string::npos) << "starts in the folder asked";
}

TEST_F(Sessions, InputForAProgramThatDoesNotReadNeverHoldsUpTheDaemon)
{
    // Raw mode, so the terminal takes only its own small buffer of the input and the rest waits in the daemon.
    std::string stuck = script(daemon, "stuck.sh", "stty raw -echo\necho not-reading\nexec sleep 30");
    ASSERT_TRUE(app->create(tab, daemon, 80, 24, stuck));
    ASSERT_TRUE(app->waitForOutput(tab, "not-reading"));
    Uuid other = newSession();
    ASSERT_TRUE(app->create(other, daemon));

    // Several MiB from another client, on a thread: its writes stall as soon as the daemon stops reading.
    FrameClient flooder(daemon);
    ASSERT_TRUE(flooder.connected());
    std::atomic<bool> sent = false;
    std::thread writer([&] {
        bool ok = true;
        for (const auto& frame : Frame::chunked(Kind::input, tab, Bytes(4 * 1024 * 1024, 'x'))) {
            // After the first failed send the remaining frames are skipped, and "sent" stays
            // false.
            ok = ok && flooder.send(frame);
        }
        sent = ok;
    });
    // Ends the writer on every way out of the test, including a failed ASSERT, which returns
    // early. Shutting the socket down wakes a send that is blocked; without it the join could wait
    // forever, and destroying a thread that was not joined would terminate the whole test program.
    // It is declared after the thread and the client, so it runs while both still exist.
    struct Join {
        std::thread& thread;
        int fd;
        ~Join()
        {
            shutdown(fd, SHUT_RDWR);
            thread.join();
        }
    } join{writer, flooder.fd()};
    // Waits at most about 10 s (1000 times 10 ms), well inside the program's 30 s sleep, so the
    // input cannot have been accepted because the program ended.
    for (int i = 0; i < 1000 && !sent; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(sent) << "the daemon took all of it in, long before the program could read";

    // The sleep lasts 30 s; each of these answers well before.
    ASSERT_TRUE(app->typeText(other, "echo sti''ll-here\n"));
    EXPECT_TRUE(app->waitForOutput(other, "still-here", 10s)) << "another tab still echoes";
    ASSERT_TRUE(app->send(Frame(Kind::list, TermProtocol::noSession)));
    EXPECT_TRUE(app->waitFor(Kind::sessions, 5s));
    FrameClient late(daemon);
    EXPECT_TRUE(late.hello());
    // Taking the input in must not mean throwing part of it away.
    EXPECT_EQ(daemon.countLog("dropping input"), 0);
}

TEST_F(Sessions, ShellThatCannotStartSaysWhy)
{
    TermProtocol::CreateRequest request{
        "/nonexistent/shell", "shell", daemon.shellEnvironment(), daemon.home().string(), {80, 24}};
    ASSERT_TRUE(app->send(Kind::create, tab, request));
    auto ended = app->waitFor(Kind::exited, tab);
    ASSERT_TRUE(ended);
    // An empty object means there is no exit code, since no shell ever ran.
    EXPECT_EQ(ended->payloadText(), "{}");
    std::string out = app->outputOf(tab);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // nothing may come before the message.
    EXPECT_EQ(out.rfind("\r\nThe shell could not start: ", 0), 0u) << out;
    EXPECT_TRUE(out.ends_with("\r\n"));
    EXPECT_TRUE(daemon.waitForLog("tab " + tab.string() + ": shell failed to start: /nonexistent/shell: "));
    // The failed session is still known to the daemon: a client that attaches afterwards is told
    // again that it ended, in the same form.
    ASSERT_TRUE(app->send(Frame(Kind::attach, tab)));
    auto again = app->waitFor(Kind::exited, tab);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payloadText(), "{}");
}

TEST_F(Sessions, LastOutputArrivesBeforeExited)
{
    ASSERT_TRUE(app->create(tab, daemon));
    // The echoed command contains "bye%s", so "byeX" is found only if the shell's last output was
    // delivered ahead of the exited frame.
    ASSERT_TRUE(app->typeText(tab, "printf 'bye%s' X; exit 3\n"));
    auto ended = app->waitFor(Kind::exited, tab);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->payloadText(), "{\"code\":3}");
    EXPECT_NE(app->outputOf(tab).find("byeX"), std::string::npos) << app->outputOf(tab);
    EXPECT_TRUE(daemon.waitForLog("tab " + tab.string() + ": session ended"));
}

TEST_F(Sessions, CloseHangsUpTheShell)
{
    Uuid trapping = newSession();
    // A shell runs its trap only once the foreground command has ended, so the short sleeps bound
    // how long the hang-up waits to be handled.
    std::string trapper = script(daemon, "trapper.sh", "trap 'exit 7' HUP\necho trapset\nwhile :; do sleep 0.1; done");
    ASSERT_TRUE(app->create(tab, daemon));
    ASSERT_TRUE(app->create(trapping, daemon, 80, 24, trapper));
    // Closing before the trap is set would end this shell by the signal, and it would report no
    // code instead of 7.
    ASSERT_TRUE(app->waitForOutput(trapping, "trapset"));

    FrameClient bystander(daemon);
    // This client says hello before either tab is closed, so it is already a peer when the exited
    // frames go out. It never attaches.
    ASSERT_TRUE(bystander.hello());
    ASSERT_TRUE(app->send(Frame(Kind::close, tab)));
    auto plain = app->waitFor(Kind::exited, tab);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->payloadText(), "{}") << "a shell ended by the signal has no code";
    ASSERT_TRUE(app->send(Frame(Kind::close, trapping)));
    auto trapped = app->waitFor(Kind::exited, trapping);
    ASSERT_TRUE(trapped);
    EXPECT_EQ(trapped->payloadText(), "{\"code\":7}");
    EXPECT_TRUE(bystander.waitFor(Kind::exited, trapping)) << "every peer hears of it, attached or not";
}

// Output of exactly known bytes (no line discipline), then a second client attaches and gets the replay.
class Replay : public Sessions, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(Replay, ExactBytesAndTruncatedForm)
{
    const std::size_t size = GetParam();
    const std::size_t capacity = 2'097'152;
    std::string data(size, 'r');
    // A repeating run of 23 letters, a length that does not divide the usual power-of-two block
    // sizes, so a lost or swapped block changes the text.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 23);
    // Line feeds stand at 5, 100008, 200011 and so on. In the largest case the first 1001 bytes
    // are dropped and the one at 5 with them, so the cut falls at 100008.
    for (std::size_t at = 5; at < size; at += 100'003) data[at] = '\n';
    std::ofstream(daemon.home() / "data", std::ios::binary) << data;
    // Without -opost the terminal would turn each "\n" into "\r\n", and the output would no longer
    // match the file byte for byte.
    std::string emit = script(daemon, "emit.sh", "stty -opost -echo\ncat \"$HOME/data\"\nexec sleep 1000");
    ASSERT_TRUE(app->create(tab, daemon, 80, 24, emit));
    for (int i = 0; i < 400 && app->outputOf(tab).size() < size; ++i) {
        auto f = app->waitFor(Kind::output, tab, 100ms);
        // The frame that was waited for is handed back without being added to the collected
        // output, so its text is added here.
        if (f) app->outputOf(tab) += f->payloadText();
    }
    ASSERT_EQ(app->outputOf(tab).size(), size) << "the live output is exactly the file";
    // Compared inside EXPECT_TRUE or ASSERT_TRUE, here and below, so that a mismatch does not
    // print megabytes of text.
    ASSERT_TRUE(app->outputOf(tab) == data);

    FrameClient second(daemon);
    // No hello comes first: an attach is answered on a fresh connection too.
    ASSERT_TRUE(second.send(Frame(Kind::attach, tab)));
    std::string replay;
    for (;;) {
        auto f = second.next();
        ASSERT_TRUE(f);
        if (f->kind == Kind::replayDone) break;
        if (f->kind == Kind::info) continue; // the housekeeping tick's, sent to every peer
        ASSERT_EQ(f->kind, Kind::output);
        // The replay is split into frames of at most 1 MiB, so each of these sizes needs at least
        // two, which are joined in order of arrival.
        EXPECT_LE(f->payload.size(), 1024u * 1024u);
        replay += f->payloadText();
    }
    if (size <= capacity) {
        EXPECT_TRUE(replay == data) << "replay of " << replay.size() << " bytes";
    } else {
        std::string kept = data.substr(size - capacity);
        // With 1001 bytes over, the first kept line feed is at 100008 - 1001 = 99007. The replay
        // is then 2097152 - 99008 bytes plus the four of the reset, 1998148 in all.
        std::string expected = "\x1b[0m" + kept.substr(kept.find('\n') + 1);
        EXPECT_EQ(replay.size(), expected.size());
        EXPECT_TRUE(replay == expected);
    }
}

// Just under the capacity, exactly at it and past it: the first two must come back whole, the
// third in the truncated form.
INSTANTIATE_TEST_SUITE_P(Termd, Replay, ::testing::Values(2'097'152 - 7, 2'097'152, 2'097'152 + 1001));

TEST_F(Sessions, SizeOwnershipMovesBetweenTwoClients)
{
    FrameClient other(daemon);
    ASSERT_TRUE(other.hello());
    ASSERT_TRUE(app->create(tab, daemon, 80, 24));
    // This also takes the sessions frame out of the way, which would otherwise turn up in the list
    // of kinds gathered below.
    EXPECT_TRUE(other.waitFor(Kind::sessions)) << "another app hears of the new tab";

    // Attach without a size: replay done, info, agent state, then "not yours".
    ASSERT_TRUE(other.send(Frame(Kind::attach, tab)));
    std::vector<Kind> kinds;
    while (kinds.empty() || kinds.back() != Kind::sizeOwner) {
        auto f = other.next();
        ASSERT_TRUE(f);
        // The shell may or may not have printed its prompt by now, so output is left out of the
        // order being checked.
        if (f->kind == Kind::output) continue;
        // The housekeeping tick's info reaches every peer, attached or not, so one may come first.
        if (kinds.empty() && f->kind == Kind::info) continue;
        kinds.push_back(f->kind);
        if (f->kind == Kind::sizeOwner) {
            EXPECT_EQ(f->payloadText(), "{\"cols\":80,\"rows\":24,\"yours\":false}");
        }
    }
    EXPECT_EQ(kinds, (std::vector{Kind::replayDone, Kind::info, Kind::agentState, Kind::sizeOwner}));

    // Its first resize settles the claim.
    ASSERT_TRUE(other.send(Kind::resize, tab, TermProtocol::Size{100, 30}));
    // A change of owner is told in two steps: first the new owner at the size still in force, then
    // the size that owner brings. Both clients get both frames, and they differ only in "yours".
    EXPECT_EQ(nextOwners(other, tab, 2), (std::vector<Owners>{{80, 24, true}, {100, 30, true}}));
    EXPECT_EQ(nextOwners(*app, tab, 2), (std::vector<Owners>{{80, 24, false}, {100, 30, false}}));

    // Typing in the first client takes it back with its own size.
    ASSERT_TRUE(app->typeText(tab, "stty size\n"));
    EXPECT_EQ(nextOwners(*app, tab, 2), (std::vector<Owners>{{100, 30, true}, {80, 24, true}}));
    EXPECT_EQ(nextOwners(other, tab, 2), (std::vector<Owners>{{100, 30, false}, {80, 24, false}}));
    // stty prints rows before columns. The answer also shows that the terminal had its new size
    // before the typed command ran.
    EXPECT_TRUE(app->waitForOutput(tab, "24 80"));

    // A resize from the non-owner only records its size.
    ASSERT_TRUE(other.send(Kind::resize, tab, TermProtocol::Size{110, 35}));
    // Focus takes it over with that size.
    ASSERT_TRUE(other.send(Frame(Kind::focus, tab)));
    // The first frame after the resize is already the takeover, still at 80x24. Had the
    // non-owner's resize been announced or applied, another frame or size would come first here.
    EXPECT_EQ(nextOwners(other, tab, 2), (std::vector<Owners>{{80, 24, true}, {110, 35, true}}));
    EXPECT_EQ(nextOwners(*app, tab, 2), (std::vector<Owners>{{80, 24, false}, {110, 35, false}}));

    // The owner leaves: the first client is next in line, with its recorded size.
    other.close();
    // Three steps: the tab has no owner and keeps 110x35, then this client owns it at that size,
    // then its own recorded 80x24 is applied.
    EXPECT_EQ(nextOwners(*app, tab, 3), (std::vector<Owners>{{110, 35, false}, {110, 35, true}, {80, 24, true}}));
    // An earlier "24 80" is still in the collected output and would satisfy the wait at once.
    app->outputOf(tab).clear();
    ASSERT_TRUE(app->typeText(tab, "stty size\n"));
    EXPECT_TRUE(app->waitForOutput(tab, "24 80"));
}

TEST_F(Sessions, ResizeClamps)
{
    ASSERT_TRUE(app->create(tab, daemon, 80, 24));
    struct Case {
        std::int64_t cols, rows;
        Owners expected;
    };
    // Each dimension is held between 2 and 1000 on its own: -5 by 50 becomes 2 by 50, with the
    // valid number of rows untouched.
    const Case cases[] = {{0, 0, {2, 2, true}}, {-5, 50, {2, 50, true}}, {5000, 5000, {1000, 1000, true}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(app->send(Kind::resize, tab, TermProtocol::Size{c.cols, c.rows}));
        // One frame per resize, not two: the client that created the tab already owns it, so only
        // the size changes.
        EXPECT_EQ(nextOwners(*app, tab, 1), (std::vector<Owners>{c.expected}));
    }
    // The clamped size must reach the terminal itself, not just the frames; the last case left it
    // at 1000 by 1000.
    ASSERT_TRUE(app->typeText(tab, "stty size\n"));
    EXPECT_TRUE(app->waitForOutput(tab, "1000 1000"));
}

TEST_F(Sessions, TickReportsTheFolderAfterCd)
{
    ASSERT_TRUE(app->create(tab, daemon));
    auto first = app->waitFor(Kind::info, tab);
    ASSERT_TRUE(first);
    auto info = TermProtocol::decode<TermProtocol::ProcessInfo>(first->payload);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->program, "sh");
    EXPECT_EQ(info->directory, daemon.home().string());
    EXPECT_FALSE(info->title);

    ASSERT_TRUE(app->typeText(tab, "cd /tmp\n"));
    auto moved = app->waitFor(
        [&](const Frame& f) {
            // The predicate sees frames of other kinds as well. A payload that does not decode
            // gives an empty value, and the check of p keeps it from being read. Info frames that
            // still name the old folder are passed over.
            auto p = TermProtocol::decode<TermProtocol::ProcessInfo>(f.payload);
            return f.kind == Kind::info && f.session == tab && p && p->directory == "/tmp";
        },
        5s);
    EXPECT_TRUE(moved);
}

TEST_F(Sessions, SessionsOutliveTheirClient)
{
    ASSERT_TRUE(app->create(tab, daemon));
    app->close();
    FrameClient next(daemon);
    // The listing comes over a new connection after the only client has gone, so the session must
    // be held by the daemon and not by the connection that created it.
    ASSERT_TRUE(next.send(Frame(Kind::list, TermProtocol::noSession)));
    auto list = next.waitFor(Kind::sessions);
    ASSERT_TRUE(list);
    auto infos = TermProtocol::decode<std::vector<TermProtocol::SessionInfo>>(list->payload);
    ASSERT_TRUE(infos);
    ASSERT_EQ(infos->size(), 1u);
    EXPECT_EQ((*infos)[0].id, tab);
    EXPECT_GT((*infos)[0].shellPid, 0);
    // Listing alone does not deliver a tab's output; the new client attaches, with its size,
    // before it types.
    ASSERT_TRUE(next.send(Kind::attach, tab, TermProtocol::Size{80, 24}));
    ASSERT_TRUE(next.typeText(tab, "echo h''i\n"));
    EXPECT_TRUE(next.waitForOutput(tab, "hi"));
}

} // namespace
} // namespace corvalune::test
