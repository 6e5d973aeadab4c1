// Access from anywhere end to end: the staged daemon runs the staged bridge on its stand-in node; the
// app sees the tailnet's state in remoteStatus, signs in and out, and a phone pairs and types into a tab
// through the bridge's tailnet side.

#include "support/PhoneFixture.hpp"
#include "support/phone/PhoneEcho.hpp"
#include "termd/remote/TailnetSidecar.hpp"

#include "TailnetTestSupport.hpp"

#include <dirent.h>
#include <thread>

namespace corvalune::test {

using namespace corvalune::termd;
namespace {

using TermProtocol::Frame;
using TermProtocol::Kind;
using TermProtocol::noSession;
using TermProtocol::RemoteStatus;

// The bridges the daemon runs (not yet ended), by process id.
std::vector<pid_t> bridgesOf(pid_t daemon)
{
    // Each /proc/<pid>/stat line reads "pid (name) state parent ...". The kernel keeps 15
    // characters of the name, so "corvalune-tailnet" is found as "corvalune-tailn".
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    // When /proc cannot be opened the loop body never runs and the result is empty, which a caller
    // cannot tell from "no bridges".
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        std::string stat = tailnettest::readFile(std::string("/proc/") + entry->d_name + "/stat");
        // The name may itself hold parentheses, so the fields are counted from the last one. For
        // "123 (corvalune-tailn) S 77", skipping ") " leaves "S 77": state S, parent 77.
        auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(corvalune-tailn)") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        // A killed bridge stays in /proc as a zombie (state Z) until its parent waits for it.
        // Leaving zombies out keeps a dead bridge from counting beside its replacement.
        if (parent == daemon && state != 'Z') pids.push_back(std::atoi(entry->d_name));
    }
    if (proc) ::closedir(proc);
    return pids;
}

// Splits /proc/<pid>/cmdline, where a NUL ends each argument: "a\0-dir\0" gives {"a", "-dir"}.
// Empty arguments are kept, so the result can be compared with a full expected argument list.
std::vector<std::string> commandLineOf(pid_t pid)
{
    std::string raw = tailnettest::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < raw.size();) {
        auto end = raw.find('\0', at);
        // Text after the last NUL still counts as an argument.
        if (end == std::string::npos) end = raw.size();
        args.push_back(raw.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

// Polls `done` up to 1500 times with 20 ms between tries, so about 30 seconds plus the time `done`
// itself takes. The first try comes before any sleep.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Runs a daemon of its own for each test, with `app` as the attached desktop side. Tests switch
// the tailnet on with sendConfig() and then follow the daemon's remoteStatus frames through
// nextTailnet().
struct AnywhereTest : PhoneFixture {
    void SetUp() override
    {
        // The environment and the bridge's place must be settled before start(): a running process
        // does not see later changes to the list it was started with.
        daemon = std::make_unique<TermdProcess>();
        daemon->daemonEnvironment.push_back("CORVALUNE_TEST_PHONE_PORT=0");
        daemon->daemonEnvironment.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" +
                                            (daemon->root() / "no-system-bus").string());
        daemon->daemonEnvironment.push_back("CORVALUNE_TAILNET_STANDIN=1");
        // The daemon runs from a tree of its own; the bridge goes beside it, as in the staged tree.
        if (bridgeBeside())
            std::filesystem::copy_file(tailnettest::stagedBridge(),
                                       daemon->daemonPath().parent_path() / "corvalune-tailnet");
        ASSERT_TRUE(daemon->start()) << daemon->log();
        app = std::make_unique<FrameClient>(*daemon);
        ASSERT_TRUE(app->connected());
        ASSERT_TRUE(app->hello());
        // Set-up ends only when a first status has come, so a test's configuration is sent to a
        // daemon that already reports to this app.
        ASSERT_TRUE(app->waitFor(Kind::remoteStatus));
    }

    // Asked by SetUp(), which runs after construction, so a derived fixture's answer is the one
    // used.
    virtual bool bridgeBeside() const { return true; }

    // `enabled` and `pairing` stay true whatever `anywhere` is, so switching the tailnet off
    // leaves the local listener expected to go on.
    bool sendConfig(bool anywhere)
    {
        TermProtocol::RemoteConfig config;
        config.enabled = true;
        config.pairing = true;
        config.anywhere = anywhere;
        return app->send(Kind::remoteConfig, noSession, config);
    }

    // The next status whose tailnet part matches; every tailnet state passed on the way is noted.
    std::optional<RemoteStatus> nextTailnet(const std::function<bool(const TermProtocol::TailnetStatus&)>& match)
    {
        // The state is noted before `match` is asked, so the matching status is in the list too.
        // Statuses without a tailnet part are passed over unnoted.
        return nextStatus([&](const RemoteStatus& s) {
            if (!s.tailnet) return false;
            // Only changes are noted: Starting, NeedsLogin and NeedsLogin again with an address
            // become {"Starting", "NeedsLogin"}.
            if (tailnetStates.empty() || tailnetStates.back() != s.tailnet->state)
                tailnetStates.push_back(s.tailnet->state);
            return match(*s.tailnet);
        });
    }

    std::filesystem::path bridgeFolder() const { return daemon->supportFolder() / "remote" / "tailnet"; }

    // Grows over the whole test and is not cleared between nextTailnet() calls.
    std::vector<std::string> tailnetStates;
};

// Follows one sign-in from start to end. Each step needs the one before: the login address comes
// from the status, the phone can connect only once the node runs, and the tab needs a paired
// phone.
TEST_F(AnywhereTest, PhoneReachesATabThroughTheBridge)
{
    ASSERT_TRUE(sendConfig(true));
    // NeedsLogin can be reported before the address is known, so the match asks for both.
    auto waiting = nextTailnet([](const auto& t) { return t.state == "NeedsLogin" && t.authURL; });
    ASSERT_TRUE(waiting) << daemon->log();
    EXPECT_EQ(tailnetStates, (std::vector<std::string>{"Starting", "NeedsLogin"}));
    ASSERT_TRUE(waiting->port);
    // The bridge must relay to this port, the daemon's own listener; it is compared with the
    // -target flag below.
    const auto listenerPort = *waiting->port;
    const std::string hostname = TailnetSidecar::hostname(waiting->macName);

    // The bridge runs from the daemon's folder with the four flags.
    auto bridges = bridgesOf(daemon->pid());
    ASSERT_EQ(bridges.size(), 1u);
    // /proc/<pid>/exe links to the program really running, so the expected path does not depend on
    // how the daemon was started.
    const std::string daemonFolder =
        std::filesystem::canonical("/proc/" + std::to_string(daemon->pid()) + "/exe").parent_path();
    EXPECT_EQ(
        commandLineOf(bridges[0]),
        (std::vector<std::string>{daemonFolder + "/corvalune-tailnet", "-dir", bridgeFolder().string(), "-hostname",
                                  hostname, "-port", "47863", "-target", "127.0.0.1:" + std::to_string(listenerPort)}));
    struct stat info {};
    ASSERT_EQ(::stat(bridgeFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(daemon->waitForLog("tailnet: started"));
    EXPECT_TRUE(daemon->waitForLog("tailnet: NeedsLogin"));

    // Signing in shows the node's address to the app.
    EXPECT_NE(tailnettest::httpGet(*waiting->tailnet->authURL).find("200 OK"), std::string::npos);
    auto running = nextTailnet([](const auto& t) { return t.state == "Running"; });
    ASSERT_TRUE(running) << daemon->log();
    EXPECT_EQ(running->tailnet->ip, "192.0.2.1");
    EXPECT_EQ(running->tailnet->dns, hostname + ".standin.invalid");
    EXPECT_EQ(running->tailnet->account, "stand-in");

    // A phone pairs through the bridge's tailnet side and is told the tailnet address.
    port = tailnettest::standInTailnetPort(bridgeFolder().string(), "47863");
    ASSERT_NE(port, 0);
    auto phone = connectPhone();
    auto commit = phone->requestPairing("Far Phone");
    ASSERT_TRUE(commit) << daemon->log();
    auto exchange = phone->sendNonce(*commit);
    ASSERT_TRUE(exchange);
    auto promptFrame = app->waitFor(Kind::pairPrompt);
    ASSERT_TRUE(promptFrame);
    auto prompt = TermProtocol::decode<TermProtocol::PairPrompt>(promptFrame->payload);
    ASSERT_TRUE(prompt);
    // Both sides show a code for the user to compare, so the app's prompt and the phone's exchange
    // must agree before the app approves.
    EXPECT_EQ(prompt->code, exchange->code);
    // The decision names the request it answers. The phone's token is awaited only after it.
    app->send(Kind::pairDecision, noSession, TermProtocol::PairDecision{prompt->requestId, true});
    auto result = phone->pairResult();
    ASSERT_TRUE(result && result->token);
    EXPECT_EQ(result->tailnet, "192.0.2.1:47863");

    // It uses a tab from there.
    const Uuid tab = newSession();
    ASSERT_TRUE(app->create(tab, *daemon));
    // Waiting for replayDone puts the tab's earlier output behind the phone before it types.
    ASSERT_TRUE(phone->send(TermProtocol::makeFrame(Kind::attach, tab, TermProtocol::Size{100, 30})));
    ASSERT_TRUE(phone->receiveKind(Kind::replayDone));
    // The shell works out 6*7, so the awaited text holds 42 while the typed command holds
    // "$((6*7))". The terminal echoing the keystrokes cannot satisfy the check; the command must
    // have run.
    EXPECT_TRUE(typeAndAwaitEcho(*phone, tab, "echo through-the-$((6*7))-tailnet\n", "through-the-42-tailnet"));
    phone->drop();

    // Signing out from the app.
    ASSERT_TRUE(app->send(Frame(Kind::tailnetSignOut, noSession, {})));
    ASSERT_TRUE(nextTailnet([](const auto& t) { return t.state == "NeedsLogin"; })) << daemon->log();
}

// Checks that the daemon looks after its bridge: a killed one is reported, then replaced by a new
// process, and none is left once access from anywhere is off.
TEST_F(AnywhereTest, DeadBridgeIsRestartedAndSwitchingOffStopsIt)
{
    ASSERT_TRUE(sendConfig(true));
    ASSERT_TRUE(nextTailnet([](const auto& t) { return t.state == "NeedsLogin"; })) << daemon->log();
    auto bridges = bridgesOf(daemon->pid());
    ASSERT_EQ(bridges.size(), 1u);

    ::kill(bridges[0], SIGKILL);
    // SIGKILL gives the bridge no chance to write a status, so this Error has to come from the
    // daemon.
    auto stopped = nextTailnet([](const auto& t) { return t.state == "Error"; });
    ASSERT_TRUE(stopped) << daemon->log();
    EXPECT_EQ(stopped->tailnet->error, TailnetSidecar::stoppedText);
    // After the Error, NeedsLogin shows a new bridge is reporting, so the process list is read
    // only now.
    ASSERT_TRUE(nextTailnet([](const auto& t) { return t.state == "NeedsLogin"; })) << daemon->log();
    auto again = bridgesOf(daemon->pid());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], bridges[0]);

    ASSERT_TRUE(sendConfig(false));
    // Off means no tailnet part at all, not a tailnet part with some "off" state.
    auto off = nextStatus([](const RemoteStatus& s) { return !s.tailnet; });
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->listening);
    // The status can arrive before the process has ended, hence the polling.
    EXPECT_TRUE(eventually([&] { return bridgesOf(daemon->pid()).empty(); }));
    EXPECT_TRUE(daemon->waitForLog("tailnet: stopped"));
}

// The same set-up with no bridge program copied beside the daemon.
struct NoBridgeTest : AnywhereTest {
    bool bridgeBeside() const override { return false; }
};

// A missing bridge must show as an Error with a readable text while the local listener stays up.
TEST_F(NoBridgeTest, BuildWithoutTheBridgeSaysSo)
{
    ASSERT_TRUE(sendConfig(true));
    auto status = nextTailnet([](const auto& t) { return t.state == "Error"; });
    ASSERT_TRUE(status) << daemon->log();
    EXPECT_EQ(status->tailnet->error, "This build of Corvalune has no built-in Tailscale.");
    EXPECT_FALSE(status->tailnet->ip);
    EXPECT_TRUE(status->listening);
}

} // namespace
} // namespace corvalune::test
