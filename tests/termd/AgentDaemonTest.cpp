// The agent side of the real daemon: hook messages on its agent socket become `agentState` frames for the
// tab they name, without one writer holding up another; and the whole road from the installed Claude Code
// hook, run in a tab's own shell, to the tab's state and its conversation title.

#include "Corvalune/terminal/ClaudeHooks.hpp"
#include "TermdFixture.hpp"
#include "support/UnixSocket.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace corvalune {
namespace ClaudeHooks = app::ClaudeHooks;
namespace {

namespace fs = std::filesystem;
using TermProtocol::Frame;
using TermProtocol::Kind;
using test::closedByPeer;
using test::connectTo;
using test::FrameClient;
using test::sendAll;
using test::TermdProcess;
using namespace std::chrono_literals;

std::string hook(const Uuid& id, const std::string& body) { return id.string() + "\n" + body; }

std::string named(const std::string& name) { return "{\"hook_event_name\":\"" + name + "\"}"; }

std::optional<TermProtocol::AgentWire> agentOf(const Frame& frame)
{
    return TermProtocol::decode<TermProtocol::AgentWire>(frame.payload);
}

bool isAgent(const Frame& frame, const Uuid& id) { return frame.kind == Kind::agentState && frame.session == id; }

class AgentDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(daemon.start());
        client = std::make_unique<FrameClient>(daemon);
        ASSERT_TRUE(client->connected());
        ASSERT_TRUE(client->hello());
    }

    std::string agentSocket() const { return (daemon.supportFolder() / TermProtocol::agentSocketName()).string(); }

    // A tab running cat, so that the housekeeping never takes it for a shell prompt.
    Uuid tab()
    {
        Uuid id = test::newSession();
        EXPECT_TRUE(client->create(id, daemon, 80, 24, "/bin/cat"));
        return id;
    }

    // Sends one complete message on a connection of its own and waits until the daemon closes it, so
    // that messages are taken in the order they were sent.
    void post(const Uuid& id, const std::string& body)
    {
        int fd = connectTo(agentSocket());
        ASSERT_GE(fd, 0);
        sendAll(fd, hook(id, body));
        EXPECT_TRUE(closedByPeer(fd, 10s));
        ::close(fd);
    }

    std::optional<Frame> agentFrame(const Uuid& id)
    {
        return client->waitFor([&](const Frame& frame) { return isAgent(frame, id); }, 10s);
    }

    bool skippedAgentFrameFor(const Uuid& id) const
    {
        for (const Frame& frame : client->skipped) {
            if (isAgent(frame, id)) {
                return true;
            }
        }
        return false;
    }

    TermdProcess daemon;
    std::unique_ptr<FrameClient> client;
};

TEST_F(AgentDaemonTest, SocketIsInTheSupportFolderOwnerOnly)
{
    struct stat status {};
    ASSERT_EQ(::lstat(agentSocket().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(AgentDaemonTest, WriterThatKeepsItsConnectionOpenIsProcessedAtOnce)
{
    Uuid id = tab();
    // A stalled writer first: the daemon gives it up 2 s after its last byte.
    int stalled = connectTo(agentSocket());
    ASSERT_GE(stalled, 0);
    sendAll(stalled, hook(id, "{\"hook_event_name\":\"Stop\",\"x\":\"}"));

    int writer = connectTo(agentSocket());
    ASSERT_GE(writer, 0);
    sendAll(writer, hook(id, named("UserPromptSubmit")) + "\n");
    auto frame = agentFrame(id);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(agentOf(*frame), (TermProtocol::AgentWire{"working", std::nullopt}));
    // Taken before the earlier stalled writer timed out, so not by waiting for this writer to stop.
    EXPECT_FALSE(closedByPeer(stalled, 0ms));
    // The daemon closes the connection the writer kept open.
    EXPECT_TRUE(closedByPeer(writer, 10s));
    EXPECT_TRUE(closedByPeer(stalled, 10s));
    ::close(writer);
    ::close(stalled);
}

TEST_F(AgentDaemonTest, StalledWritersAreDroppedWithoutDelayingOtherTabs)
{
    Uuid quiet = tab();
    Uuid busy = tab();
    std::vector<int> stalled;
    for (int i = 0; i < 12; ++i) {
        int fd = connectTo(agentSocket());
        ASSERT_GE(fd, 0);
        sendAll(fd, hook(quiet, "{\"hook_event_name\":\"Sto"));
        stalled.push_back(fd);
    }
    post(busy, named("SessionStart"));
    auto frame = agentFrame(busy);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(agentOf(*frame), (TermProtocol::AgentWire{"idle", std::nullopt}));
    for (int fd : stalled) {
        EXPECT_FALSE(closedByPeer(fd, 0ms)); // still waiting for the rest
    }
    for (int fd : stalled) {
        EXPECT_TRUE(closedByPeer(fd, 10s));
        ::close(fd);
    }
    // The stalled messages changed nothing: the next event for that tab starts from none.
    post(quiet, named("Stop"));
    auto next = agentFrame(quiet);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(agentOf(*next), (TermProtocol::AgentWire{"done", std::nullopt}));
    EXPECT_FALSE(skippedAgentFrameFor(quiet));
}

TEST_F(AgentDaemonTest, MessageForAnUnknownTabChangesNothing)
{
    Uuid known = tab();
    post(test::newSession(), named("Stop"));
    post(known, named("UserPromptSubmit"));
    auto frame = agentFrame(known);
    ASSERT_TRUE(frame.has_value());
    for (const Frame& skipped : client->skipped) {
        EXPECT_NE(skipped.kind, Kind::agentState) << "an agent state for another tab";
    }
    // The daemon still answers.
    ASSERT_TRUE(client->send(Frame(Kind::list, TermProtocol::noSession)));
    EXPECT_TRUE(client->waitFor(Kind::sessions, 10s).has_value());
}

TEST_F(AgentDaemonTest, SameEventTwiceSendsOneFrame)
{
    Uuid id = tab();
    post(id, R"({"hook_event_name":"PermissionRequest","tool_name":"mcp__files__read_file"})");
    auto first = agentFrame(id);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(agentOf(*first), (TermProtocol::AgentWire{"needsYou", "Claude wants to use file"}));
    post(id, R"({"hook_event_name":"PermissionRequest","tool_name":"mcp__files__read_file"})");
    post(id, R"({"hook_event_name":"Notification","notification_type":"elicitation_dialog","message":"X"})");
    post(id, named("Stop"));
    auto last = agentFrame(id);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(agentOf(*last), (TermProtocol::AgentWire{"done", std::nullopt}));
}

TEST_F(AgentDaemonTest, AnotherUsersConnectionIsRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    Uuid target = tab();
    Uuid marker = tab();
    // Let the other user reach the socket itself, so that only the daemon's own user check is left.
    const fs::path folder = daemon.supportFolder();
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(agentSocket().c_str(), 0666), 0);

    const std::string message = hook(target, named("Stop"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Enter the folder first: the folders above it stay closed to the other user.
        if (::chdir(folder.c_str()) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(2);
        }
        int fd = connectTo(TermProtocol::agentSocketName());
        if (fd < 0) {
            ::_exit(3);
        }
        sendAll(fd, message);
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1, 20000);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's client could not connect";

    post(marker, named("Stop"));
    ASSERT_TRUE(agentFrame(marker).has_value());
    EXPECT_FALSE(skippedAgentFrameFor(target));
}

TEST(AgentDaemonStartTest, DaemonRunsOnWhenTheAgentSocketCannotListen)
{
    TermdProcess daemon;
    fs::create_directories(daemon.supportFolder() / TermProtocol::agentSocketName());
    ASSERT_TRUE(daemon.start());
    EXPECT_TRUE(daemon.waitForLog("agent socket: could not listen"));
    FrameClient client(daemon);
    ASSERT_TRUE(client.hello());
    Uuid id = test::newSession();
    ASSERT_TRUE(client.create(id, daemon));
    // New shells learn the tab but no agent socket.
    ASSERT_TRUE(client.typeText(id, "echo \"tab=$CORVALUNE_TAB socket=${CORVALUNE_AGENT_SOCKET-unset}.\"\n"));
    EXPECT_TRUE(client.waitForOutput(id, "tab=" + id.string() + " socket=unset.", 10s));
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The sockets a process holds (its listeners, the app's connection, hook connections); a tab's terminal
// and process descriptors, which come and go with the tabs, are not counted.
std::size_t socketsOf(pid_t pid)
{
    std::size_t count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        if (fs::read_symlink(it->path(), error).string().starts_with("socket:")) {
            ++count;
        }
    }
    return count;
}

// Writers that send one byte at a time, each well within the receive time-out, never finishing.
class Tricklers {
public:
    Tricklers(const std::string& socket, const Uuid& id, int count)
    {
        for (int i = 0; i < count; ++i) {
            int fd = connectTo(socket);
            if (fd < 0) {
                break;
            }
            sendAll(fd, hook(id, "{\"hook_event_name\":\"Stop\",\"x\":\""));
            fds.push_back(fd);
        }
        thread = std::thread([this] {
            while (!stop.load()) {
                for (int fd : fds) {
                    ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                std::this_thread::sleep_for(300ms);
            }
        });
    }
    ~Tricklers()
    {
        stop = true;
        thread.join();
        for (int fd : fds) {
            ::close(fd);
        }
    }

    std::vector<int> fds;

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

TEST_F(AgentDaemonTest, TricklingWritersHoldBoundedDescriptorsForABoundedTime)
{
    Uuid id = tab();
    Uuid other = tab();
    const std::size_t before = socketsOf(daemon.pid());
    ASSERT_GT(before, 0u);

    Tricklers flood(agentSocket(), id, 200);
    ASSERT_EQ(flood.fds.size(), 200u);
    // Past the cap the oldest are closed at once, and it says so once, not once per connection.
    EXPECT_TRUE(closedByPeer(flood.fds.front(), 10s));
    EXPECT_TRUE(daemon.waitForLog("agent socket: too many hook connections being read; closed the oldest"));
    EXPECT_EQ(daemon.countLog("too many hook connections being read"), 1) << daemon.log();

    // Meanwhile the app is served and another tab's hooks still count.
    std::size_t most = socketsOf(daemon.pid());
    ASSERT_TRUE(client->send(Frame(Kind::list, TermProtocol::noSession)));
    EXPECT_TRUE(client->waitFor(Kind::sessions, 10s).has_value());
    post(other, named("UserPromptSubmit"));
    auto frame = agentFrame(other);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(agentOf(*frame), (TermProtocol::AgentWire{"working", std::nullopt}));
    most = std::max(most, socketsOf(daemon.pid()));
    // At most 64 being read, the hook just posted, and one accepted a moment before the oldest is closed.
    EXPECT_LE(most, before + 64 + 2) << "sockets the flood holds in the daemon";

    // The newest, though they never stall, are closed by the deadline of the whole message.
    EXPECT_TRUE(closedByPeer(flood.fds.back(), 20s));
    EXPECT_TRUE(daemon.waitForLog("agent socket: a hook connection sent no whole message in time; closed it"));
    for (int fd : flood.fds) {
        EXPECT_TRUE(closedByPeer(fd, 20s));
    }
    EXPECT_EQ(socketsOf(daemon.pid()), before);

    EXPECT_FALSE(skippedAgentFrameFor(id)) << "a message never completed changes nothing";
}

TEST_F(AgentDaemonTest, InstalledHookInATabsShellReportsStateAndTitle)
{
    // Install the hooks as the settings page does, in the daemon's home.
    const fs::path settings = daemon.home() / ".claude/settings.json";
    ClaudeHooks::setInstalled(settings, true);
    const ClaudeHooks::Json installed = ClaudeHooks::read(settings);
    ASSERT_TRUE(ClaudeHooks::isInstalled(installed));
    const std::string command = installed["hooks"]["UserPromptSubmit"].back()["hooks"][0]["command"];
    writeFile(daemon.home() / "hook.sh", command);

    // A conversation whose transcript already has a title, and the hook event Claude Code would send.
    const fs::path transcript = daemon.home() / ".claude/projects/p/t.jsonl";
    writeFile(transcript, "{\"type\":\"user\",\"message\":\"hi\"}\n{\"type\":\"ai-title\",\"aiTitle\":\"Fix bug\"}\n");
    ClaudeHooks::Json event = {{"session_id", "s"},
                               {"hook_event_name", "UserPromptSubmit"},
                               {"prompt", "fix the bug"},
                               {"transcript_path", transcript.string()}};
    writeFile(daemon.home() / "event.json", event.dump());

    Uuid id = test::newSession();
    ASSERT_TRUE(client->create(id, daemon));
    // The shell runs the hook as Claude Code does (sh -c with the event on standard input), then hands
    // the terminal to a program that is not a shell, so housekeeping leaves the state alone.
    ASSERT_TRUE(client->typeText(
        id, "sh -c \"$(cat \"$HOME/hook.sh\")\" < \"$HOME/event.json\"; echo \"hook=$?\"; exec cat\n"));
    auto frame = agentFrame(id);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(agentOf(*frame), (TermProtocol::AgentWire{"working", std::nullopt}));
    EXPECT_TRUE(client->waitForOutput(id, "hook=0", 10s));

    // The title reached the tab through `info`, read from the transcript when the hook named it.
    bool titled = false;
    for (const Frame& skipped : client->skipped) {
        if (skipped.kind == Kind::info && skipped.session == id) {
            auto info = TermProtocol::decode<TermProtocol::ProcessInfo>(skipped.payload);
            titled = titled || (info && info->title == "Fix bug");
        }
    }
    if (!titled) {
        auto info = client->waitFor(
            [&](const Frame& f) {
                auto record = TermProtocol::decode<TermProtocol::ProcessInfo>(f.payload);
                return f.kind == Kind::info && f.session == id && record && record->title == "Fix bug";
            },
            10s);
        titled = info.has_value();
    }
    EXPECT_TRUE(titled);

    // A title the user sets later arrives with the housekeeping.
    std::ofstream(transcript, std::ios::binary | std::ios::app)
        << "{\"type\":\"custom-title\",\"customTitle\":\"Mine\"}\n";
    auto renamed = client->waitFor(
        [&](const Frame& f) {
            auto record = TermProtocol::decode<TermProtocol::ProcessInfo>(f.payload);
            return f.kind == Kind::info && f.session == id && record && record->title == "Mine";
        },
        10s);
    EXPECT_TRUE(renamed.has_value());
}

} // namespace
} // namespace corvalune
