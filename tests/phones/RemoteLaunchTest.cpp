// Phone access in the real app: the staged app under Xvfb with the staged daemon beside it. With phone
// access on, launching the app starts the daemon, which then listens for phones (so the configuration
// reached it); with it off, the app starts nothing.
// Guards against: phone access never started at launch, and a daemon started for nothing.

#include "support/AppEnvironment.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace corvalune::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process whose command line names this socket: the daemon the app started for this test.
pid_t daemonServing(const std::string& socket)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = readAll(entry.path() / "cmdline");
        if (command.find("corvalune-termd") != std::string::npos && command.find(socket) != std::string::npos)
            return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

// Whether the process holds a listening TCP socket (the phone listener).
bool listensOnTcp(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        auto target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(readAll(table));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            words >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && inodes.count(inode)) return true;
        }
    }
    return false;
}

class RemoteLaunch : public ::testing::Test {
protected:
    void launch(bool phoneAccess)
    {
        ASSERT_FALSE(env("DISPLAY").empty()) << "runs under gui-run";
        std::string pattern = (fs::temp_directory_path() / "cvl-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        makeAppFolders(root);
        fs::create_directories(root / "config/corvalune-terminal");
        std::ofstream(root / "config/corvalune-terminal/settings.json")
            << R"({"hasCompletedFirstRun":true,"onboarding.terminalStepsShown":true,"terminal.phoneAccess":)"
            << (phoneAccess ? "true" : "false") << "}";
        auto values = appEnvironment(root);
        values["CORVALUNE_TEST_PHONE_PORT"] = "0";
        const fs::path stage = env("CORVALUNE_STAGE");
        app = std::make_unique<ChildProcess>(std::vector<std::string>{(stage / "bin/corvalune-terminal").string()},
                                             values);
        socket = (root / "data/Corvalune Terminal/termd-v3.sock").string();
    }

    void TearDown() override
    {
        if (app) {
            app->signal(SIGTERM);
            app->waitFor("never printed", 3s);
            if (HasFailure()) std::fprintf(stderr, "---- app output\n%s\n", app->output().c_str());
            app.reset();
        }
        if (daemon > 0) ::kill(daemon, SIGKILL);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Shows the app's window through its bus action, which it can answer only once the launch is over.
    bool launchOver()
    {
        for (int i = 0; i < 300; ++i) {
            if (std::system("gdbus call --session --dest com.velmor.corvalune.Terminal --object-path "
                            "/com/velmor/corvalune/Terminal --method org.gtk.Actions.Activate open-app '[]' '{}' "
                            ">/dev/null 2>&1") == 0)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    fs::path root;
    std::string socket;
    std::unique_ptr<ChildProcess> app;
    pid_t daemon = -1;
};

TEST_F(RemoteLaunch, PhoneAccessOnStartsTheDaemonWhichListensForPhones)
{
    launch(true);
    ASSERT_TRUE(app->waitFor("Terminal: helper started", 60s));
    for (int i = 0; i < 600 && daemon <= 0; ++i) {
        daemon = daemonServing(socket);
        if (daemon <= 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_GT(daemon, 0);
    bool listening = false;
    for (int i = 0; i < 600 && !listening; ++i) {
        listening = listensOnTcp(daemon);
        if (!listening) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(listening) << "the daemon got the configuration and listens for phones";
}

TEST_F(RemoteLaunch, PhoneAccessOffStartsNothing)
{
    launch(false);
    ASSERT_TRUE(launchOver()) << app->output();
    EXPECT_EQ(app->output().find("helper started"), std::string::npos);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_LE(daemon = daemonServing(socket), 0);
}

} // namespace
} // namespace corvalune::test
