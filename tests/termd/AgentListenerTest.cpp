// The agent-hook socket on a real unix socket: which messages become events, that a message is taken as
// soon as it is complete, that stalled or oversized writers are dropped without holding up others, that
// only the same user is heard, and that the installed hook command itself delivers.

#include <utility> // before any Boost header

#include "Corvalune/terminal/ClaudeHooks.hpp"
#include "support/UnixSocket.hpp"
#include "termd/AgentListener.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvalune::termd {
namespace ClaudeHooks = app::ClaudeHooks;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::connectTo;
using test::sendAll;

// Only guards against a hang; nothing is asserted about how long anything takes.
constexpr auto failsafe = 20s;

const std::string tabA = "0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9";
const std::string tabB = "11111111-2222-4333-8444-555555555555";
const std::string marker = "99999999-8888-4777-8666-555555555555";

std::string hook(const std::string& id, const std::string& name)
{
    return id + "\n{\"hook_event_name\":\"" + name + "\"}";
}

// Whether the listener closed the connection: end of stream or a reset, within the failsafe.
bool closedByListener(int fd) { return test::closedByPeer(fd, failsafe); }

class AgentListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "agent-listener-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = (folder / "agent-v3.sock").string();
        thread = std::thread([this] { context.run(); });
    }

    void TearDown() override
    {
        std::promise<void> released;
        boost::asio::post(context, [&] {
            listener.reset();
            released.set_value();
        });
        released.get_future().wait();
        work.reset();
        context.stop();
        thread.join();
        fs::remove_all(folder);
    }

    // Starts a listener on the io_context thread, as the daemon does.
    bool start(std::chrono::milliseconds timeout = AgentListener::receiveTimeout)
    {
        std::promise<bool> started;
        boost::asio::post(context, [&] {
            listener = std::make_shared<AgentListener>(
                context, path,
                [this](const Uuid& id, const AgentEvent& event) {
                    std::lock_guard lock(mutex);
                    events.emplace_back(id.string(), event);
                    log.push_back("event " + id.string());
                    changed.notify_all();
                },
                timeout);
            started.set_value(listener->start());
        });
        return started.get_future().get();
    }

    // Waits until `count` events arrived (or the failsafe ran out) and returns them.
    std::vector<std::pair<std::string, AgentEvent>> waitForEvents(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, failsafe, [&] { return events.size() >= count; });
        return events;
    }

    // Sends the marker message and waits for its event: every event posted before it has arrived too.
    std::vector<std::pair<std::string, AgentEvent>> eventsBeforeMarker()
    {
        int fd = connectTo(path);
        EXPECT_GE(fd, 0);
        sendAll(fd, hook(marker, "Stop"));
        std::unique_lock lock(mutex);
        changed.wait_for(lock, failsafe, [&] { return !events.empty() && events.back().first == marker; });
        ::close(fd);
        EXPECT_FALSE(events.empty());
        EXPECT_EQ(events.empty() ? "" : events.back().first, marker);
        auto before = events;
        if (!before.empty()) {
            before.pop_back();
        }
        return before;
    }

    void note(const std::string& line)
    {
        std::lock_guard lock(mutex);
        log.push_back(line);
    }

    boost::asio::io_context context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
        boost::asio::make_work_guard(context);
    std::thread thread;
    fs::path folder;
    std::string path;
    std::shared_ptr<AgentListener> listener;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, AgentEvent>> events;
    std::vector<std::string> log;
};

TEST_F(AgentListenerTest, SocketIsOwnerOnly)
{
    ASSERT_TRUE(start());
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(AgentListenerTest, StartFailsWhenTheSocketCannotBeMade)
{
    fs::create_directory(path); // a folder where the socket should be
    EXPECT_FALSE(start());
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(AgentListenerTest, CompleteMessageIsTakenWhileTheWriterStaysOpen)
{
    // A time-out far beyond the failsafe: only taking the message as soon as it is complete passes.
    ASSERT_TRUE(start(10min));
    struct Row {
        const char* name;
        std::vector<std::string> writes;
    };
    const std::string lower = "0a1b2c3d-4e5f-4061-8283-94a5b6c7d8e9";
    const std::vector<Row> rows = {
        {"no trailing line feed", {hook(tabA, "Stop")}},
        {"trailing line feed", {hook(tabA, "Stop") + "\n"}},
        {"trailing spaces", {hook(tabA, "Stop") + "   "}},
        {"lower case with spaces", {" \t" + lower + "  \n{\"hook_event_name\":\"Stop\"}"}},
        {"split over several writes",
         {tabA.substr(0, 10), tabA.substr(10) + "\n{\"hook_event", "_name\":", "\"Stop\"}"}},
        {"a brace inside a string first", {tabA + "\n{\"hook_event_name\":\"Stop\",\"x\":\"}", "\"}"}},
        {"nested objects", {tabA + "\n{\"a\":{\"b\":[{}]},", "\"hook_event_name\":\"Stop\"}"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        int fd = connectTo(path);
        ASSERT_GE(fd, 0) << row.name;
        for (const std::string& piece : row.writes) {
            ASSERT_TRUE(sendAll(fd, piece)) << row.name;
            // Each piece in a read of its own on the listener's side.
            ASSERT_TRUE(test::readByPeer(fd, failsafe)) << row.name;
        }
        auto received = waitForEvents(i + 1);
        ASSERT_EQ(received.size(), i + 1) << row.name;
        EXPECT_EQ(received.back().first, tabA) << row.name;
        EXPECT_EQ(received.back().second, (AgentEvent{{"hook_event_name", "Stop"}})) << row.name;
        // The listener closed the connection although the writer kept it open.
        EXPECT_TRUE(closedByListener(fd)) << row.name;
        ::close(fd);
    }
}

TEST_F(AgentListenerTest, EventKeepsOnlyTextValuesOfTheKnownKeys)
{
    ASSERT_TRUE(start());
    int fd = connectTo(path);
    sendAll(fd, tabA + "\n" + R"({"hook_event_name":7,"tool_name":"Bash","message":{"a":1},"session_id":"s"})");
    auto received = waitForEvents(1);
    ::close(fd);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].second, (AgentEvent{{"tool_name", "Bash"}}));
}

TEST_F(AgentListenerTest, RefusedMessagesDeliverNothing)
{
    ASSERT_TRUE(start());
    const std::vector<std::string> rows = {
        tabA + "\r\n{\"hook_event_name\":\"Stop\"}",
        tabA + "{\"hook_event_name\":\"Stop\"}",
        "not-a-uuid\n{\"hook_event_name\":\"Stop\"}",
        tabA + "\n",
        tabA + "\n[1]",
        tabA + "\n3",
        tabA + "\nnull",
        tabA + "\n{\"hook_event_name\":\"Stop\"} garbage",
        tabA + "\n{\"hook_event_name\":\"}",
        "",
    };
    for (const std::string& bytes : rows) {
        int fd = connectTo(path);
        ASSERT_GE(fd, 0);
        sendAll(fd, bytes);
        ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(closedByListener(fd)) << bytes;
        ::close(fd);
    }
    EXPECT_TRUE(eventsBeforeMarker().empty());
}

TEST_F(AgentListenerTest, StalledWritersAreDroppedWithoutDelayingOthers)
{
    ASSERT_TRUE(start());
    // More stalled writers than any worker pool would have threads.
    std::vector<int> stalled;
    for (int i = 0; i < 12; ++i) {
        int fd = connectTo(path);
        ASSERT_GE(fd, 0);
        sendAll(fd, tabA + "\n{\"hook_event_name\":\"Stop\",\"x\":\"}");
        stalled.push_back(fd);
    }
    std::vector<std::thread> watchers;
    for (int fd : stalled) {
        watchers.emplace_back([this, fd] {
            if (closedByListener(fd)) {
                note("closed");
            }
        });
    }
    int other = connectTo(path);
    sendAll(other, hook(tabB, "UserPromptSubmit"));
    auto received = waitForEvents(1);
    for (auto& watcher : watchers) {
        watcher.join();
    }
    ::close(other);
    for (int fd : stalled) {
        ::close(fd);
    }

    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, tabB);
    std::lock_guard lock(mutex);
    ASSERT_EQ(log.size(), 13u);
    // The other tab's message came through while every stalled writer was still connected, and each
    // stalled writer was then closed without an event.
    EXPECT_EQ(log.front(), "event " + tabB);
    EXPECT_EQ(std::count(log.begin(), log.end(), "closed"), 12);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(AgentListenerTest, OversizedMessageIsDropped)
{
    ASSERT_TRUE(start());
    int fd = connectTo(path);
    ASSERT_GE(fd, 0);
    std::string huge = tabA + "\n{\"hook_event_name\":\"Stop\",\"x\":\"";
    huge += std::string(AgentListener::sizeLimit + 2 * AgentListener::readSize, 'x');
    huge += "\"}";
    // The listener stops reading past the limit, so this send may fail part way.
    std::thread writer([&] { sendAll(fd, huge); });
    EXPECT_TRUE(closedByListener(fd));
    writer.join();
    ::close(fd);
    EXPECT_TRUE(eventsBeforeMarker().empty());
}

TEST_F(AgentListenerTest, AnotherUsersConnectionIsRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // A folder every user can reach, with the socket open to everyone, so that only the listener's own
    // user check stands between the other user and the listener.
    fs::path reachable;
    for (const char* base : {"/var/tmp", "/dev/shm"}) {
        struct stat status {};
        if (::stat(base, &status) == 0 && (status.st_mode & S_IXOTH) != 0) {
            std::string pattern = std::string(base) + "/agent-listener-XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) {
                reachable = pattern;
                break;
            }
        }
    }
    if (reachable.empty()) {
        GTEST_SKIP() << "no folder that another user can reach";
    }
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { fs::remove_all(folder); }
    } cleanup{reachable};
    ::chmod(reachable.c_str(), 0755);
    path = (reachable / "agent-v3.sock").string();
    ASSERT_TRUE(start());
    ::chmod(path.c_str(), 0666);

    const std::string message = hook(tabA, "Stop");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(2);
        }
        int fd = connectTo(path);
        if (fd < 0) {
            ::_exit(3);
        }
        sendAll(fd, message);
        // Wait until the listener has closed the connection.
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1, 20000);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's client could not connect";
    EXPECT_TRUE(eventsBeforeMarker().empty());
}

// Runs a shell command with the given environment and standard input; returns its exit status.
int runShell(const std::string& command, const std::vector<std::string>& environment, const std::string& input)
{
    // A command that never reads its input closes the pipe under our write.
    std::signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                               nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        return -1;
    }
    for (std::size_t done = 0; done < input.size();) {
        ssize_t count = ::write(pipeFds[1], input.data() + done, input.size() - done);
        if (count <= 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AgentListenerTest, InstalledHookCommandDelivers)
{
    ASSERT_TRUE(start());
    const std::string command(ClaudeHooks::hookCommand);
    const std::string event = R"({"session_id":"s","hook_event_name":"PermissionRequest","tool_name":"Bash"})";
    const std::string pathVariable = "PATH=/usr/bin:/bin";

    // Outside a daemon's shell, and with no listener at the path, it does nothing and succeeds.
    EXPECT_EQ(runShell(command, {pathVariable, "CORVALUNE_TAB=" + tabB}, event), 0);
    EXPECT_EQ(runShell(command, {pathVariable, "CORVALUNE_TAB=" + tabB, "CORVALUNE_AGENT_SOCKET="}, event), 0);
    EXPECT_EQ(runShell(command, {pathVariable, "CORVALUNE_TAB=" + tabB, "CORVALUNE_AGENT_SOCKET=" + path + ".missing"},
                       event),
              0);

    EXPECT_EQ(runShell(command, {pathVariable, "CORVALUNE_TAB=" + tabA, "CORVALUNE_AGENT_SOCKET=" + path}, event), 0);
    auto received = eventsBeforeMarker();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, tabA);
    EXPECT_EQ(received[0].second, (AgentEvent{{"hook_event_name", "PermissionRequest"}, {"tool_name", "Bash"}}));
}

} // namespace
} // namespace corvalune::termd
