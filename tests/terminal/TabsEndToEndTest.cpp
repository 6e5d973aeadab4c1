// The real daemon client and tab model, with headless views, against the real daemon, which the client
// starts itself from a private install tree: <root>/bin/corvalune-terminal is the driver signed as the
// app, <root>/libexec/corvalune-terminal/corvalune-termd the staged daemon, so the caller check passes
// for real. Each test has its own HOME and XDG folders; the driver's log is kept when a test fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ended, whether or not its parent has waited for it yet (a zombie counts as gone).
bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string all;
    std::getline(stat, all);
    // The name in parentheses may itself hold spaces and parentheses, so the last one is the only
    // sure mark. In "12 (a) b) Z 1" the state letter stands two places after it.
    auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// The install tree and private home shared by the drivers of one test.
class Tree {
public:
    Tree()
    {
        // mkdtemp fills in the X's in place, so it needs a buffer it can write to. The short root
        // also keeps the socket paths below it well within sun_path: the agent socket's path comes
        // to 63 characters.
        std::string pattern = "/tmp/cvt-XXXXXX";
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "bin");
        fs::create_directories(root / "libexec/corvalune-terminal");
        fs::create_directories(home() / ".config");
        const char* stage = std::getenv("CORVALUNE_STAGE");
        daemon = fs::path(stage ? stage : "") / "libexec/corvalune-terminal/corvalune-termd";
        fs::copy_file(daemon, root / "libexec/corvalune-terminal/corvalune-termd");
        std::string sign = std::string(CORVALUNE_SIGN_TOOL) + " --identifier com.velmor.corvalune.terminal --output '" +
                           (root / "bin/corvalune-terminal").string() + "' '" + CORVALUNE_TAB_DRIVER + "'";
        // The constructor only records the outcome; each test asserts it before it starts a
        // driver.
        signedOk = std::system(sign.c_str()) == 0;
    }
    ~Tree()
    {
        // A daemon outlives the driver that started it, so one left by a failed test has to be
        // killed here, before its folder is removed. The check for a positive pid matters because
        // kill() takes zero and negative numbers as groups of processes.
        for (pid_t pid : daemons)
            if (pid > 0 && !processGone(pid)) ::kill(pid, SIGKILL);
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "driver logs kept in %s\n", root.c_str());
            return;
        }
        // With an error code remove_all does not throw on a file it can't remove, which in a
        // destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path home() const { return root / "h"; }
    // Must name the same folder that the XDG_DATA_HOME given to the driver leads to, as sendHook()
    // looks for the agent socket here.
    fs::path support() const { return home() / ".local/share/Corvalune Terminal"; }

    fs::path root;
    fs::path daemon;
    bool signedOk = false;
    // Filled by Driver::daemonPid(). The same pid may be in it twice, when two runs meet the same
    // daemon.
    std::vector<pid_t> daemons;
    int runs = 0;
};

// One run of the driver: commands in, one answer line each out.
class Driver {
public:
    explicit Driver(Tree& tree) : tree_(tree)
    {
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the driver. If the driver inherited
        // the write end of its own input, closing input_ would never give it an end of file. The
        // copies made by dup2 on 0 and 1 do not carry the flag.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // Every run gets a log of its own, so a test can also check that a line is missing from
        // the second run.
        log_ = tree.root / ("driver-" + std::to_string(++tree.runs) + ".log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> env{
            "HOME=" + tree.home().string(),
            "XDG_DATA_HOME=" + (tree.home() / ".local/share").string(),
            "XDG_CONFIG_HOME=" + (tree.home() / ".config").string(),
            "XDG_CACHE_HOME=" + (tree.home() / ".cache").string(),
            "PATH=/usr/bin:/bin",
            "CORVALUNE_VERBOSE=1",
            "ASAN_OPTIONS=detect_leaks=0",
        };
        // These point into the strings of env, which must not grow or go away before the spawn.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = (tree.root / "bin/corvalune-terminal").string();
        char* argv[] = {program.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        // The driver says this once its input watch is set up. Reading it here also keeps it from
        // being taken for the answer to the first command.
        EXPECT_EQ(line(), "ready");
    }
    // Closing the input makes the driver's next read fail, which ends its main loop. It gets 200
    // waits of 25 ms, 5 s in all, before it is killed.
    ~Driver()
    {
        ::close(input_);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // If the loop above has already collected the driver, this call returns -1 rather than 0
        // and nothing is killed. A 0 means that it still runs.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        ::close(output_);
    }

    // Answers carry no mark of their command and are matched by order alone. A command must
    // therefore hold no newline, which would make it two commands with two answers.
    std::string ask(const std::string& command)
    {
        std::string text = command + "\n";
        EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return line();
    }
    std::string log() const { return readAll(log_); }

    // Asks for the daemon's pid and remembers it for clean-up.
    pid_t daemonPid()
    {
        // "pid none" has to be turned away before the number is read, as stoi would throw on it.
        auto answer = ask("pid");
        if (answer.rfind("pid ", 0) != 0 || answer == "pid none") return -1;
        pid_t pid = std::stoi(answer.substr(4));
        tree_.daemons.push_back(pid);
        return pid;
    }

private:
    std::string line()
    {
        std::string out;
        while (true) {
            // A read may bring part of a line or more than one, so what is left stays in buffer_
            // for the next call, and a line already there is returned without polling.
            auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                out = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return out;
            }
            pollfd p{output_, POLLIN, 0};
            // The limit of 60 s is longer than the driver's own 20 s, so a wait that fails there
            // still arrives as "timeout". The texts returned here match no expected answer and so
            // show up in the failing check.
            if (::poll(&p, 1, 60000) <= 0) return "no answer";
            char chunk[4096];
            ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return "driver ended";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    Tree& tree_;
    fs::path log_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

// Polls for up to 10 s (400 times 25 ms), with a last look after the final sleep. A zombie is
// enough here, unlike in waitReaped().
bool waitGone(pid_t pid)
{
    for (int i = 0; i < 400; ++i) {
        if (processGone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return processGone(pid);
}

// Waited for by its parent: not even a zombie is left.
bool waitReaped(pid_t pid)
{
    // The kernel keeps a zombie's folder in /proc until its parent has waited for it, so a missing
    // folder proves the wait.
    auto reaped = [pid] { return !fs::exists("/proc/" + std::to_string(pid)); };
    for (int i = 0; i < 400 && !reaped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return reaped();
}

// One hook message on the daemon's agent socket: the tab's identifier, a newline, the hook's JSON.
bool sendHook(const Tree& tree, const std::string& tab, const std::string& json)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (tree.support() / "agent-v3.sock").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    std::string message = tab + "\n" + json;
    ok = ok && ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::close(fd);
    // True only says that the socket took the bytes. The daemon handles them later, so tests
    // follow up with "waitagent".
    return ok;
}

// Takes the second word, so "tab X running" gives X. An answer of a single word such as "timeout"
// gives an empty string.
std::string idOf(const std::string& answer)
{
    std::istringstream in(answer);
    std::string word, id;
    in >> word >> id;
    return id;
}

TEST(TabsEndToEnd, CreateEchoRelaunchAgentAndCloseAll)
{
    Tree tree;
    ASSERT_TRUE(tree.signedOk);
    pid_t daemon = -1;
    std::string tab;
    {
        Driver app(tree);
        EXPECT_EQ(app.ask("shell /bin/sh"), "ok");
        auto created = app.ask("new");
        ASSERT_THAT(created, testing::EndsWith(" running")) << app.log();
        tab = idOf(created);
        daemon = app.daemonPid();
        ASSERT_GT(daemon, 0);
        // The doubled backslash sends a backslash and a letter, which the driver turns into the
        // control character; a real newline would cut the command in two. The terminal's echo of
        // the typed text holds M%sK, so M42K can only be what the shell printed.
        EXPECT_EQ(app.ask("type 0 printf 'M%sK\\n' 42\\r"), "ok");
        EXPECT_EQ(app.ask("wait 0 M42K"), "ok") << app.log();
        EXPECT_EQ(app.ask("status"), "status 1 none");
        // Quitting flushes and disconnects but sends no closeAll, which is why the daemon and its
        // shell live on for the second run.
        EXPECT_EQ(app.ask("quit"), "bye");
        EXPECT_THAT(app.log(), testing::HasSubstr("[INFO] Terminal: helper started"));
        EXPECT_THAT(app.log(), testing::HasSubstr("[INFO] Terminal: started /bin/sh as a login shell"));
    }
    EXPECT_FALSE(processGone(daemon)) << "the daemon outlives the app";
    {
        Driver app(tree);
        EXPECT_EQ(app.ask("restore"), "ok");
        // "restore" answers at once, before the tabs are back, so the list can be compared only
        // after this wait.
        EXPECT_EQ(app.ask("waittabs 1"), "ok") << app.log();
        EXPECT_EQ(app.ask("tabs"), "tabs " + tab);
        EXPECT_EQ(app.ask("wait 0 M42K"), "ok") << "the replay comes back";
        EXPECT_EQ(app.daemonPid(), daemon) << "joined the running daemon";
        EXPECT_THAT(app.log(), testing::HasSubstr("[INFO] Terminal: reattached 1 tab(s)"));
        EXPECT_THAT(app.log(), testing::Not(testing::HasSubstr("helper started")));

        // An agent hook turns the tab's agent state while a program runs in the foreground.
        EXPECT_EQ(app.ask("type 0 cat\\r"), "ok");
        // cat waits for input and so stays in the foreground while both hooks are sent.
        EXPECT_EQ(app.ask("waitprogram 0 cat"), "ok") << app.log();
        ASSERT_TRUE(sendHook(tree, tab, R"({"hook_event_name":"UserPromptSubmit"})"));
        // The driver answers "ok" only when the tab's own state and the shared status agree, so
        // this covers both.
        EXPECT_EQ(app.ask("waitagent 0 working"), "ok") << app.log();
        ASSERT_TRUE(sendHook(
            tree, tab,
            R"({"hook_event_name":"Notification","notification_type":"permission_prompt","message":"Allow?"})"));
        EXPECT_EQ(app.ask("waitagent 0 needsYou(\"Allow?\")"), "ok") << app.log();

        EXPECT_EQ(app.ask("closeall"), "ok");
        // The "ok" before this means that the frame was written, not that the daemon has acted on
        // it, hence the polling.
        EXPECT_TRUE(waitGone(daemon)) << "closeAll ends the daemon";
        EXPECT_EQ(app.ask("quit"), "bye");
    }
}

TEST(TabsEndToEnd, KilledDaemonDropsTheTabsAndANewTabStartsAnother)
{
    Tree tree;
    ASSERT_TRUE(tree.signedOk);
    Driver app(tree);
    EXPECT_EQ(app.ask("shell /bin/sh"), "ok");
    ASSERT_THAT(app.ask("new"), testing::EndsWith(" running"));
    ASSERT_THAT(app.ask("new"), testing::EndsWith(" running"));
    pid_t daemon = app.daemonPid();
    ASSERT_GT(daemon, 0);
    EXPECT_EQ(app.ask("type 1 echo ready-$((6*7))\\r"), "ok");
    EXPECT_EQ(app.ask("wait 1 ready-42"), "ok");
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    // SIGKILL leaves the daemon no time to send anything, so the client can learn of its end only
    // from the broken connection. Both tabs must go.
    EXPECT_EQ(app.ask("waittabs 0"), "ok");
    EXPECT_EQ(app.ask("status"), "status 0 none");
    auto log = app.log();
    EXPECT_THAT(log, testing::HasSubstr("[INFO] Terminal: helper connection closed"));
    EXPECT_THAT(log, testing::HasSubstr("[ERROR] Terminal: the helper stopped; its tabs are gone"));
    EXPECT_TRUE(waitReaped(daemon)) << "the app reaps the daemon it started";

    ASSERT_THAT(app.ask("new"), testing::EndsWith(" running"));
    pid_t second = app.daemonPid();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, daemon);
    // The new daemon has served the tab before it is told to close everything.
    EXPECT_EQ(app.ask("type 0 echo again-$((6*7))\\r"), "ok");
    EXPECT_EQ(app.ask("wait 0 again-42"), "ok");
    EXPECT_EQ(app.ask("closeall"), "ok");
    EXPECT_TRUE(waitGone(second));
}

// A paste of several MiB reaches the shell whole and in order: the shell writes what it read to a file.
TEST(TabsEndToEnd, AMultiMebibytePasteReachesTheShellWhole)
{
    Tree tree;
    ASSERT_TRUE(tree.signedOk);
    std::string paste;
    for (int line = 0; paste.size() < 3 * 1024 * 1024; ++line)
        paste += "line " + std::to_string(line) + " " +
                 std::string(static_cast<std::size_t>(line % 97), 'a' + line % 26) + "\n";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the driver reads it.
    std::ofstream(tree.root / "paste", std::ios::binary) << paste;
    fs::path received = tree.home() / "received";

    Driver app(tree);
    EXPECT_EQ(app.ask("shell /bin/sh"), "ok");
    ASSERT_THAT(app.ask("new"), testing::EndsWith(" running")) << app.log();
    pid_t daemon = app.daemonPid();
    ASSERT_GT(daemon, 0);
    // A raw terminal passes the bytes as they are, with no limit on a line's length.
    EXPECT_EQ(app.ask("type 0 stty raw -echo; echo raw-$((6*7)); head -c " + std::to_string(paste.size()) + " > '" +
                      received.string() + "'; stty sane; echo got-$(wc -c < '" + received.string() + "')\\r"),
              "ok");
    // The shell prints this after stty has run, so the paste is not sent before the terminal is
    // raw.
    EXPECT_EQ(app.ask("wait 0 raw-42"), "ok") << app.log();
    EXPECT_EQ(app.ask("paste 0 " + (tree.root / "paste").string()), "ok");
    // head stops only after exactly paste.size() bytes. If some were lost it would go on waiting,
    // and this would answer "timeout".
    EXPECT_EQ(app.ask("wait 0 got-" + std::to_string(paste.size())), "ok") << app.log();
    // The count alone would miss changed or swapped bytes. Comparing inside EXPECT_TRUE keeps a
    // failure from printing both texts of 3 MiB.
    EXPECT_TRUE(readAll(received) == paste) << "what the shell read is the paste, in order";
    EXPECT_EQ(app.ask("closeall"), "ok");
    EXPECT_TRUE(waitGone(daemon));
}

TEST(TabsEndToEnd, ALostConnectionFindsTheShellsAgainWithTheNextTab)
{
    Tree tree;
    ASSERT_TRUE(tree.signedOk);
    Driver app(tree);
    EXPECT_EQ(app.ask("shell /bin/sh"), "ok");
    auto first = idOf(app.ask("new"));
    pid_t daemon = app.daemonPid();
    ASSERT_GT(daemon, 0);
    // The shell runs (its create was written) before the connection goes.
    EXPECT_EQ(app.ask("type 0 echo up-$((6*7))\\r"), "ok");
    EXPECT_EQ(app.ask("wait 0 up-42"), "ok");
    EXPECT_EQ(app.ask("lose"), "ok");
    EXPECT_EQ(app.ask("waittabs 0"), "ok");
    EXPECT_FALSE(processGone(daemon));
    // The next tab reaches the same daemon, which still runs the first shell: it comes back as a tab.
    auto second = idOf(app.ask("new"));
    // The same pid shows that the client joined the running daemon instead of starting another.
    EXPECT_EQ(app.daemonPid(), daemon);
    EXPECT_EQ(app.ask("waittabs 2"), "ok") << app.log();
    // The new tab was in the list before the found one was added, so the first shell is now at
    // index 1, where the next wait looks for it.
    EXPECT_EQ(app.ask("tabs"), "tabs " + second + " " + first);
    EXPECT_EQ(app.ask("wait 1 up-42"), "ok") << "the found tab shows its replay";
    EXPECT_EQ(app.ask("closeall"), "ok");
    EXPECT_TRUE(waitGone(daemon));
}

} // namespace
