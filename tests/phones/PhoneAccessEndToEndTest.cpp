// Phone access end to end: the Terminal page in a program signed as the app, the real daemon it starts
// itself, and the test phone, under Xvfb. The test clicks and types with xdotool like a user: it
// switches phone access on, pairs the phone by typing the code the phone worked out and pressing Return,
// lets the phone type into a tab, sees a wrong code refused with the mismatch alert, removes the phone
// and switches access off; and it kills the daemon and sees the page's status follow. Screenshots go to
// $CORVALUNE_SCREENSHOTS when it is set.
// Guards against: a switch that starts nothing, a dialog the owner cannot answer from the keyboard, a
// right code refused or a wrong one accepted, a removed phone that can still connect, a listener that
// outlives the switch, and a page that still shows a listener after the daemon died.

#include "PhoneClient.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace corvalune::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using TermProtocol::Kind;

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string all;
    std::getline(stat, all);
    auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// Polls until `done` holds, at most `limit`.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class PhoneAccessEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(env("DISPLAY").empty()) << "runs under gui-run";
        std::string pattern = "/tmp/cvp-XXXXXX";
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "bin");
        fs::create_directories(root / "libexec/corvalune-terminal");
        fs::create_directories(home() / ".config");
        fs::copy_file(fs::path(env("CORVALUNE_STAGE")) / "libexec/corvalune-terminal/corvalune-termd",
                      root / "libexec/corvalune-terminal/corvalune-termd");
        ASSERT_TRUE(run(std::string(CORVALUNE_SIGN_TOOL) + " --identifier com.velmor.corvalune.terminal --output '" +
                        (root / "bin/corvalune-terminal").string() + "' '" + CORVALUNE_PHONE_DRIVER + "'"));
        start();
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            ::close(input_);
            int status = 0;
            if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; }, 5s)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            ::close(output_);
        }
        if (daemonPid > 0 && !processGone(daemonPid)) ::kill(daemonPid, SIGKILL);
        if (HasFailure()) {
            std::fprintf(stderr, "driver log kept in %s\n%s\n", root.c_str(), readLog().c_str());
            return;
        }
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path home() const { return root / "h"; }
    std::string readLog() const
    {
        std::ifstream in(root / "driver.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void start()
    {
        int in[2], out[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string log = (root / "driver.log").string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> environment{
            "HOME=" + home().string(),
            "XDG_DATA_HOME=" + (home() / ".local/share").string(),
            "XDG_CONFIG_HOME=" + (home() / ".config").string(),
            "XDG_CACHE_HOME=" + (home() / ".cache").string(),
            "PATH=/usr/bin:/bin",
            "DISPLAY=" + env("DISPLAY"),
            "DBUS_SESSION_BUS_ADDRESS=" + env("DBUS_SESSION_BUS_ADDRESS"),
            // No system bus: the daemon announces nothing on a real network.
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (root / "no-system-bus").string(),
            // A port of the system's choosing, so tests side by side do not meet.
            "CORVALUNE_TEST_PHONE_PORT=0",
            "CORVALUNE_VERBOSE=1",
            "NO_AT_BRIDGE=1",
            "ASAN_OPTIONS=detect_leaks=0",
        };
        for (const char* name : {"XAUTHORITY", "G_DEBUG"})
            if (!env(name).empty()) environment.push_back(std::string(name) + "=" + env(name));
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = (root / "bin/corvalune-terminal").string();
        char* argv[] = {program.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        ASSERT_EQ(line(30s), "ready") << readLog();
    }

    std::string line(std::chrono::milliseconds limit = 20s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "(no answer)";
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return "(ended)";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::string ask(const std::string& command)
    {
        std::string text = command + "\n";
        EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return line();
    }

    Json state()
    {
        auto json = Json::parse(ask("state"), nullptr, false);
        if (json.is_discarded()) return Json::object();
        if (json.contains("daemonPid") && json["daemonPid"].get<int>() > 0) daemonPid = json["daemonPid"].get<int>();
        return json;
    }

    bool waitState(const std::function<bool(const Json&)>& match, std::chrono::seconds limit = 60s)
    {
        return waitUntil(
            [&] {
                last = state();
                return match(last);
            },
            limit);
    }

    static bool hasRow(const Json& s, const std::string& title)
    {
        if (!s.contains("rows")) return false;
        for (const auto& row : s["rows"])
            if (row == title) return true;
        return false;
    }

    // Clicks the middle of a control of the page, as a user would.
    // Clicks the middle of a control as a user would, and waits until the control reports the click. Under
    // load the page can still be settling when asked where the control is: a click that did not land is
    // tried again at the control's new place.
    void click(const std::string& name)
    {
        auto clicksOf = [&] {
            Json s = Json::parse(ask("state"), nullptr, false);
            return s.is_object() && s.contains("clicks") ? s["clicks"].value(name, 0) : 0;
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::string where;
            ASSERT_TRUE(waitUntil([&] {
                where = ask("where " + name);
                return where.rfind("at ", 0) == 0;
            })) << name
                << ": " << where;
            const int before = clicksOf();
            std::istringstream words(where.substr(3));
            int x = 0, y = 0;
            words >> x >> y;
            ASSERT_TRUE(run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
            if (waitUntil([&] { return clicksOf() > before; }, 15s)) return;
        }
        ADD_FAILURE() << name << ": no click reached the control";
    }

    std::string capture(const std::string& command)
    {
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return out;
        char chunk[256];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
        ::pclose(pipe);
        return out;
    }

    // The keyboard goes to the window the state names (the dialog or the alert), as it does for a user
    // once the window has come up in front.
    bool keyboardIn(const std::string& window)
    {
        return waitUntil([&] {
            last = state();
            const auto id = last.value(window, 0ul);
            return id != 0 && std::strtoul(capture("xdotool getwindowfocus").c_str(), nullptr, 10) == id;
        });
    }

    void shot(const std::string& name)
    {
        const std::string folder = env("CORVALUNE_SCREENSHOTS");
        if (!folder.empty()) run("import -window root '" + folder + "/" + name + ".png' >/dev/null 2>&1");
    }

    // The phone asks to pair and works out the code; the app's dialog comes up.
    std::optional<PhoneClient::PairingExchange> askToPair(PhoneClient& phone, const std::string& name)
    {
        if (!phone.connect()) return std::nullopt;
        auto commit = phone.requestPairing(name);
        if (!commit) return std::nullopt;
        auto exchange = phone.sendNonce(*commit);
        if (!exchange || !exchange->commitMatches) return std::nullopt;
        if (!waitState([&](const Json& s) {
                return s.value("dialog", "") == "Pair \u201C" + name + "\u201D?" && s.value("dialogFocus", false);
            }))
            return std::nullopt;
        return exchange;
    }

    fs::path root;
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    std::string buffer_;
    int daemonPid = 0;
    Json last;
};

TEST_F(PhoneAccessEndToEnd, SwitchOnPairTypeRefuseRemoveSwitchOff)
{
    ASSERT_TRUE(waitState([](const Json& s) { return s.contains("access"); })) << readLog();
    EXPECT_FALSE(last["access"].get<bool>());
    shot("e2e-phone-off");

    // "Allow my phone to connect": the daemon starts and listens.
    click("access");
    ASSERT_TRUE(
        waitState([](const Json& s) { return s.value("status", "").rfind("Listening as \u201C", 0) == 0; }, 30s))
        << last.dump() << readLog();
    std::smatch found;
    const std::string status = last["status"];
    ASSERT_TRUE(std::regex_search(status, found, std::regex(", port ([0-9]+)$"))) << status;
    const auto port = static_cast<std::uint16_t>(std::stoi(found[1]));
    EXPECT_TRUE(hasRow(last, "Add a phone")) << last.dump();

    // "Pair a Phone…", then the phone asks; the owner types the code it shows and presses Return.
    click("pair");
    ASSERT_TRUE(waitState([](const Json& s) { return hasRow(s, "Waiting for a phone to pair\u2026"); })) << last.dump();
    PhoneClient phone(port);
    auto exchange = askToPair(phone, "Test Phone");
    ASSERT_TRUE(exchange) << phone.error() << " " << last.dump() << readLog();
    shot("e2e-pairing-dialog");
    ASSERT_TRUE(keyboardIn("dialogWindow")) << last.dump() << " focus " << capture("xdotool getwindowfocus");
    ASSERT_TRUE(run("xdotool type --delay 20 '" + exchange->code.substr(0, 3) + " " + exchange->code.substr(3) + "'"));
    ASSERT_TRUE(run("xdotool key Return"));
    auto result = phone.pairResult(60s);
    ASSERT_TRUE(result && result->token && result->phoneId) << readLog();
    ASSERT_TRUE(waitState([](const Json& s) { return hasRow(s, "Test Phone") && s.value("dialog", "x").empty(); }))
        << last.dump();
    shot("e2e-paired");

    // The paired phone comes back with its token and types into a tab.
    PhoneClient again(port);
    ASSERT_TRUE(again.connect()) << again.error();
    auto authenticated = again.authenticate(*result->token);
    ASSERT_TRUE(authenticated && authenticated->phoneId == result->phoneId);
    auto tab = Uuid::parse(ask("tab"));
    ASSERT_TRUE(tab);
    ASSERT_TRUE(again.receiveKind(Kind::sessions, 20s)) << "the phone hears of the new tab";
    ASSERT_TRUE(again.send(TermProtocol::makeFrame(Kind::attach, *tab, TermProtocol::Size{100, 30})));
    ASSERT_TRUE(again.receiveKind(Kind::replayDone, 20s));
    ASSERT_TRUE(
        again.send(TermProtocol::Frame(Kind::input, *tab, TermProtocol::bytesOf("echo from-the-$((6*7))-phone\n"))));
    std::string seen;
    waitUntil(
        [&] {
            auto frame = again.receive(2s);
            if (frame && frame->kind == Kind::output && frame->session == *tab) seen += frame->payloadText();
            return seen.find("from-the-42-phone") != std::string::npos;
        },
        30s);
    EXPECT_NE(seen.find("from-the-42-phone"), std::string::npos) << seen;

    // A wrong code: the mismatch alert, and the phone is refused.
    click("pair");
    ASSERT_TRUE(waitState([](const Json& s) { return hasRow(s, "Waiting for a phone to pair\u2026"); })) << last.dump();
    PhoneClient other(port);
    auto wrong = askToPair(other, "Other Phone");
    ASSERT_TRUE(wrong) << other.error() << " " << last.dump();
    ASSERT_TRUE(keyboardIn("dialogWindow")) << last.dump() << " focus " << capture("xdotool getwindowfocus");
    std::string typed = wrong->code;
    typed[0] = typed[0] == '9' ? '0' : static_cast<char>(typed[0] + 1);
    ASSERT_TRUE(run("xdotool type --delay 20 '" + typed + "'"));
    ASSERT_TRUE(run("xdotool key Return"));
    ASSERT_TRUE(waitState([](const Json& s) { return s.value("mismatch", "") == "That code doesn\u2019t match"; }))
        << last.dump();
    shot("e2e-mismatch");
    auto refused = other.pairResult(60s);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->token);
    EXPECT_TRUE(refused->reason);
    ASSERT_TRUE(keyboardIn("mismatchWindow")) << last.dump() << " focus " << capture("xdotool getwindowfocus");
    ASSERT_TRUE(run("xdotool key Return"));
    ASSERT_TRUE(waitState([](const Json& s) { return s.value("mismatch", "x").empty(); })) << last.dump();

    // Remove: the phone's connection closes and its token is refused.
    click("remove");
    EXPECT_TRUE(again.waitClosed(20s));
    ASSERT_TRUE(waitState([](const Json& s) { return hasRow(s, "No phones paired yet."); })) << last.dump();
    PhoneClient removed(port);
    ASSERT_TRUE(removed.connect()) << removed.error();
    auto denied = removed.authenticate(*result->token);
    EXPECT_TRUE(!denied || !denied->phoneId);

    // Switched off: nothing listens any more.
    click("access");
    ASSERT_TRUE(waitState([](const Json& s) { return !s.value("access", true) && s["rows"].empty(); })) << last.dump();
    EXPECT_TRUE(waitUntil([&] {
        PhoneClient late(port);
        return !late.connectTcp();
    })) << "the listener stopped";
}

// The daemon dies while the page shows it listening: the page stops showing a listener and the pairing
// control, and shows no status (as before the daemon's first word) until a daemon reports again.
TEST_F(PhoneAccessEndToEnd, StatusFollowsTheDaemonWhenItDies)
{
    ASSERT_TRUE(waitState([](const Json& s) { return s.contains("access"); })) << readLog();
    click("access");
    ASSERT_TRUE(waitState(
        [](const Json& s) {
            return s.value("status", "").rfind("Listening as \u201C", 0) == 0 && s.value("daemonPid", 0) > 0;
        },
        30s))
        << last.dump() << readLog();
    ASSERT_TRUE(hasRow(last, "Add a phone")) << last.dump();

    ASSERT_EQ(::kill(daemonPid, SIGKILL), 0);
    ASSERT_TRUE(waitState([](const Json& s) {
        return s.value("status", "") == "Starting\u2026" && !hasRow(s, "Add a phone");
    })) << last.dump()
        << readLog();
    EXPECT_TRUE(last["access"].get<bool>()) << "the owner's choice stays";
}

} // namespace
} // namespace corvalune::test
