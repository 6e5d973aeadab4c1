// The real pseudo-terminal runner's last word after a hang-up: SIGKILL to the shell, and to the process
// group recorded at the hang-up only while that group still belongs to the shell.
#include <utility>

#include "termd/PtyProcess.hpp"

#include "support/TempFolder.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace corvalune::test {

using namespace corvalune::termd;
namespace {

using namespace std::chrono_literals;

// Fields of /proc/<pid>/stat after the command name: state is [0], the process group is [2].
std::vector<std::string> statFields(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> fields;
    auto end = line.rfind(')');
    if (end == std::string::npos) return fields;
    std::istringstream rest(line.substr(end + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// Running, not merely waiting to be reaped.
bool alive(pid_t pid)
{
    auto fields = statFields(pid);
    return !fields.empty() && fields[0] != "Z";
}

std::vector<pid_t> membersOf(pid_t group)
{
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        auto fields = statFields(pid);
        if (fields.size() > 2 && fields[2] == std::to_string(group) && fields[0] != "Z") out.push_back(pid);
    }
    return out;
}

// The group's members all run `sleep` (so they already ignore the hang-up they were told to).
bool allSleeping(pid_t group)
{
    auto members = membersOf(group);
    for (pid_t pid : members) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (!std::getline(in, name) || name != "sleep") return false;
    }
    return !members.empty();
}

// An interactive /bin/sh on a PtyProcess, driven by running the queue until a condition holds.
class PtyShell {
public:
    PtyShell()
    {
        runner = std::make_shared<PtyProcess>(context);
        runner->setCallbacks({
            .output =
                [this](ByteView bytes) {
                    output.append(bytes.begin(), bytes.end());
                    ++deliveries;
                    largest = std::max(largest, bytes.size());
                },
            .exited = [this](std::optional<std::int32_t>) { exited = true; },
            .failedToStart = [this](const std::string&) { exited = true; },
        });
        runner->start({"/bin/sh",
                       "sh",
                       {"PATH=/usr/bin:/bin", "HOME=/", "PS1=$ ", "TERM=dumb"},
                       "/",
                       80,
                       24,
                       "shell under test"});
    }
    ~PtyShell()
    {
        if (runner->running()) ::kill(runner->shellPid(), SIGKILL);
    }

    bool until(const std::function<bool()>& condition)
    {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            if (condition()) return true;
            context.run_for(10ms);
        }
        return condition();
    }

    // Types a line and waits for the number it prints as "<key>=<digits>.".
    pid_t number(const std::string& line, const std::string& key)
    {
        runner->send(TermProtocol::viewOf(line + "\n"));
        std::regex pattern(key + "=([0-9]+)\\.");
        std::smatch match;
        until([&] { return std::regex_search(output, match, pattern); });
        return match.empty() ? -1 : std::stoi(match[1].str());
    }

    boost::asio::io_context context;
    std::shared_ptr<PtyProcess> runner;
    std::string output;
    int deliveries = 0; // output callbacks so far
    std::size_t largest = 0; // the most one of them carried
    bool exited = false;
};

// Read calls this process has made so far, as the kernel counts them.
long readCalls()
{
    std::ifstream in("/proc/self/io");
    for (std::string name, value; in >> name >> value;) {
        if (name == "syscr:") return std::stol(value);
    }
    return -1;
}

// A read short of the most a terminal hands out at once found it empty, and the wait that follows sees what
// comes next: a shell's small outputs cost one read each, not one more that only hears "try again".
TEST(PtyRead, EachSmallOutputCostsOneRead)
{
    PtyShell shell;
    ASSERT_TRUE(shell.until([&] { return shell.output.ends_with("$ "); }));
    shell.context.run_for(100ms);
    const long probe = readCalls();
    const long probeCost = readCalls() - probe;
    const int before = shell.deliveries;
    const long start = readCalls();
    for (int i = 0; i < 20; ++i) {
        shell.output.clear();
        const std::string line = "n=" + std::to_string(i) + ".";
        shell.runner->send(TermProtocol::viewOf("echo " + line + "\n"));
        ASSERT_TRUE(shell.until([&] {
            return shell.output.find("\r\n" + line + "\r\n") != std::string::npos && shell.output.ends_with("$ ");
        })) << shell.output;
    }
    const long reads = readCalls() - start - probeCost;
    const int deliveries = shell.deliveries - before;
    ASSERT_GE(deliveries, 20);
    // A wakeup for bytes an earlier read already took can still cost a read now and then.
    EXPECT_LT(reads, deliveries + deliveries / 2) << reads << " reads for " << deliveries << " outputs";
}

// While keys are typed in another tab, a flood's passes are limited: no pass hands over more than its limit, and
// nothing is lost or reordered for it.
TEST(PtyRead, ALimitedPassHandsOverNoMoreThanItsLimit)
{
    PtyShell shell;
    ASSERT_TRUE(shell.until([&] { return shell.output.ends_with("$ "); }));
    shell.runner->limitPass(5000);
    shell.output.clear();
    shell.largest = 0;
    shell.runner->send(TermProtocol::viewOf("seq -f line-%g. 30000; echo END.\n"));
    ASSERT_TRUE(shell.until([&] { return shell.output.find("\r\nEND.\r\n") != std::string::npos; }));
    EXPECT_LE(shell.largest, 5000u);
    std::size_t at = 0;
    for (int i = 1; i <= 30000; ++i) {
        at = shell.output.find("\r\nline-" + std::to_string(i) + ".\r\n", at);
        ASSERT_NE(at, std::string::npos) << "line " << i;
    }
}

TEST(PtyKill, AGroupStillInTheShellsSessionDiesWithIt)
{
    // Ignoring the hang-up, as the programs this kill is for do; the terminal's own hang-up when the shell
    // dies would otherwise end a foreground job anyway.
    const std::string stubborn = "sh -c 'trap \"\" HUP; exec sleep 1000'";
    struct Case {
        const char* name;
        // Starts the group in the shell and returns its id; its members are what must die.
        std::function<pid_t(PtyShell&)> group;
    };
    const std::vector<Case> cases = {
        {"a background job",
         [&](PtyShell& shell) {
             pid_t job = shell.number(stubborn + " & echo \"job=$!.\"", "job");
             return shell.until([&] { return allSleeping(job); }) ? job : -1;
         }},
        {"the foreground job after its leader ended",
         [&](PtyShell& shell) {
             // The pipeline's group is named after `true`, which is reaped at once: the group id then
             // names no process, and only the terminal still knows the group as its own.
             shell.runner->send(TermProtocol::viewOf("true | " + stubborn + "\n"));
             pid_t group = -1;
             bool ready = shell.until([&] {
                 group = shell.runner->foregroundGroup();
                 return group > 0 && group != shell.runner->shellPid() &&
                        !std::filesystem::exists("/proc/" + std::to_string(group)) && allSleeping(group);
             });
             return ready ? group : -1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyShell shell;
        pid_t group = c.group(shell);
        ASSERT_GT(group, 0) << shell.output;
        auto members = membersOf(group);
        ASSERT_FALSE(members.empty());
        shell.runner->kill(group);
        EXPECT_TRUE(shell.until([&] { return shell.exited; })) << "the shell is killed";
        for (pid_t member : members) {
            EXPECT_TRUE(shell.until([&] { return !alive(member); })) << "member " << member << " of " << group;
            if (alive(member)) ::kill(member, SIGKILL);
        }
    }
}

TEST(PtyKill, AGroupThatNoLongerBelongsToTheShellIsSpared)
{
    struct Case {
        const char* name;
        // Returns a process that leads its own group outside the shell's session.
        std::function<pid_t(PtyShell&)> outsider;
    };
    const std::vector<Case> cases = {
        {"a job that left for a session of its own",
         [](PtyShell& shell) {
             // Started by the shell without job control (in a subshell), so setsid needs no fork of its own.
             return shell.number("(setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo \"left=$!.\")", "left");
         }},
        {"a group id now used by an unrelated process",
         [](PtyShell&) {
             pid_t child = fork();
             if (child == 0) {
                 setsid();
                 for (;;) pause();
             }
             return child;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyShell shell;
        pid_t outsider = c.outsider(shell);
        ASSERT_GT(outsider, 0) << shell.output;
        // Its own group in its own session: the shell's session id no longer covers it.
        ASSERT_TRUE(shell.until([&] { return getsid(outsider) == outsider; }));
        ASSERT_EQ(getpgid(outsider), outsider);
        shell.runner->kill(outsider);
        EXPECT_TRUE(shell.until([&] { return shell.exited; })) << "the shell is killed";
        EXPECT_TRUE(alive(outsider));
        ::kill(outsider, SIGKILL);
        waitpid(outsider, nullptr, 0);
    }
}

// A program that cannot run is a failed start with the reason, never an exit, and its child is reaped; one
// that runs ends with its exit code and no failure.
TEST(PtyStart, ExecOutcomeIsReportedOnceAndTheChildIsReaped)
{
    corvalune::test::TempFolder own("pty-start");
    const auto& folder = own.path();
    auto plain = folder / "plain";
    std::ofstream(plain) << "echo never\n";
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto garbage = folder / "garbage";
    std::ofstream(garbage) << std::string(64, '\x01');
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);

    struct Case {
        std::string executable;
        int reason; // 0: runs
        std::optional<std::int32_t> code;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/shell", ENOENT, {}}, {folder.string(), EACCES, {}}, {plain.string(), EACCES, {}},
        {garbage.string(), ENOEXEC, {}},    {"/bin/true", 0, 0},           {"/bin/false", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        boost::asio::io_context context;
        auto runner = std::make_shared<PtyProcess>(context);
        std::vector<std::string> failures;
        std::vector<std::optional<std::int32_t>> exits;
        runner->setCallbacks({
            .output = [](ByteView) {},
            .exited = [&](std::optional<std::int32_t> code) { exits.push_back(code); },
            .failedToStart = [&](const std::string& description) { failures.push_back(description); },
        });
        runner->start({c.executable, "x", {"PATH=/usr/bin:/bin", "HOME=/"}, "/", 80, 24, "tab under test"});
        pid_t child = runner->shellPid();
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             failures.empty() && exits.empty() && std::chrono::steady_clock::now() < deadline;)
            context.run_for(10ms);
        context.run_for(50ms);
        if (c.reason != 0) {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0], c.executable + ": " + std::strerror(c.reason));
            EXPECT_TRUE(exits.empty());
        } else {
            EXPECT_TRUE(failures.empty());
            ASSERT_EQ(exits.size(), 1u);
            EXPECT_EQ(exits[0], c.code);
        }
        EXPECT_FALSE(runner->running());
        ASSERT_GT(child, 0);
        EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << "reaped already";
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace corvalune::test
