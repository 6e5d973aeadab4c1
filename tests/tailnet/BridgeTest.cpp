// The bridge program as a real process with the stand-in node: command line, status lines, "logout",
// end of input, and the relay to a loopback target.

#include "ReplyServer.hpp"
#include "TailnetTestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tailnettest;

namespace {

// Writing to a bridge or socket whose other end has closed would kill the test process with
// SIGPIPE. Ignored, the write fails with an error instead. The initializer runs before the tests
// start.
const bool sigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Gives each test a temporary folder of its own, so that sign-ins stored by one test cannot reach
// another.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::access(stagedBridge().c_str(), X_OK), 0) << stagedBridge(); }
    // Runs after the test body, so a failure there is already known when the folder's `keep` is
    // set.
    void TearDown() override { dir.keep = HasFailure(); }

    // Not created here: the bridge makes the folder itself.
    std::string stateDir() const { return dir.path + "/state"; }

    // Starts a bridge on the stand-in and signs it in; returns its "Running" line.
    std::string signIn(BridgeProcess& bridge)
    {
        // Reads past lines without an address, such as the first bare NeedsLogin.
        auto url = bridge.readLineContaining("authURL");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string. The missing line is therefore handled by hand next.
        EXPECT_TRUE(url.has_value());
        if (!url) return {};
        std::string answer = httpGet(jsonText(*url, "authURL"));
        EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
        // Everything up to and including this line is consumed, so the caller's next readLine()
        // gives whatever the bridge writes after signing in.
        auto running = bridge.readLineContaining("Running");
        EXPECT_TRUE(running.has_value());
        return running.value_or("");
    }

    TempDir dir;
};

// One run of the program with its expected exit status and messages; standard output must stay
// empty in each.
struct CommandLineCase {
    std::vector<std::string> args;
    int exitStatus;
    std::vector<std::string> errorTexts; // each must appear on standard error
};

TEST_F(BridgeTest, CommandLineMistakesExitWithoutStatus)
{
    // One piece of the help text per flag; together they show that the whole usage was printed.
    const std::vector<std::string> usageTexts = {"state folder (keys live here)", "name on the tailnet",
                                                 "tailnet port phones connect to", "the helper's listener"};
    // An empty "-dir=" counts as no folder at all. Mistakes in the flags exit with 2, while "-h"
    // prints the same usage and exits with 0.
    std::vector<CommandLineCase> cases = {
        {{}, 2, {"need -dir\n"}},        {{"-hostname", "x"}, 2, {"need -dir\n"}},
        {{"-dir="}, 2, {"need -dir\n"}}, {{"-bogus", "1"}, 2, usageTexts},
        {{"-dir"}, 2, usageTexts},       {{"-h"}, 0, usageTexts},
    };
    for (const auto& c : cases) {
        BridgeProcess bridge(c.args);
        std::string errors = bridge.allErrors();
        EXPECT_EQ(bridge.wait(), c.exitStatus) << errors;
        EXPECT_EQ(bridge.restOfOutput(), "");
        for (const auto& text : c.errorTexts)
            EXPECT_NE(errors.find(text), std::string::npos) << "missing " << text << " in " << errors;
    }
    // The table only looks for pieces of text; this run checks that the message is the whole of
    // standard error.
    BridgeProcess bare({});
    EXPECT_EQ(bare.allErrors(), "need -dir\n");
    EXPECT_EQ(bare.wait(), 2);
}

// The command line is valid here, so the exit status is 1 for a node that cannot start, not 2 for
// a usage mistake.
TEST_F(BridgeTest, WithoutTheStandInThereIsNoTailnet)
{
    BridgeProcess bridge({"-dir", stateDir()}, /*standIn=*/false);
    EXPECT_EQ(bridge.restOfOutput(),
              "{\"state\":\"Error\",\"error\":\"This build of Corvalune has no built-in Tailscale.\"}\n");
    EXPECT_EQ(bridge.wait(), 1);
}

// The flag parser takes any text as a port, so "abc" fails only when listening starts. Comparing
// the whole output shows that no other status line was written.
TEST_F(BridgeTest, PortThatCannotBeListenedOnIsOneErrorLine)
{
    BridgeProcess bridge({"-dir", stateDir(), "-port", "abc"});
    std::string output = bridge.restOfOutput();
    EXPECT_EQ(output, "{\"state\":\"Error\",\"error\":\"listen tcp :abc: invalid port\"}\n");
    EXPECT_EQ(bridge.wait(), 1);
}

TEST_F(BridgeTest, StateFolderIsMadePrivateWithItsParents)
{
    const std::string existing = dir.path + "/existing";
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    // mkdir's mode is cut by the umask (0755 under 077 becomes 0700), so chmod sets the exact mode
    // the test later expects unchanged.
    ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);
    const std::string nested = existing + "/a/b";
    BridgeProcess bridge({"-dir", nested});
    // Waiting for a status line lets the bridge get through its start before its input is closed.
    ASSERT_TRUE(bridge.readLine().has_value());
    bridge.closeInput();
    EXPECT_EQ(bridge.wait(), 0);
    // The folder that was there keeps its 0755; the two the bridge had to make, parent included,
    // are open to the owner only.
    for (const auto& [path, mode] :
         std::vector<std::pair<std::string, mode_t>>{{existing, 0755}, {existing + "/a", 0700}, {nested, 0700}}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        // The mask 07777 also covers the setuid, setgid and sticky bits, so none of those may
        // appear either.
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
    }
}

// Walks one process through its whole life and compares exact lines, so an extra or missing status
// line fails the test at the next read.
TEST_F(BridgeTest, SignInLogoutAndEndOfInput)
{
    BridgeProcess bridge({"-dir", stateDir(), "-hostname", "corvalune-box"});
    EXPECT_EQ(bridge.readLine(), "{\"state\":\"NeedsLogin\"}");
    auto withAddress = bridge.readLine();
    ASSERT_TRUE(withAddress.has_value());
    EXPECT_EQ(jsonText(*withAddress, "state"), "NeedsLogin");
    const std::string firstUrl = jsonText(*withAddress, "authURL");
    // rfind with position 0 can match only at the start, which makes this a "begins with" check.
    EXPECT_EQ(firstUrl.rfind("http://127.0.0.1:", 0), 0u) << *withAddress;
    // Rebuilding the whole line shows that it has these two keys and no others.
    EXPECT_EQ(*withAddress, "{\"state\":\"NeedsLogin\",\"authURL\":\"" + firstUrl + "\"}");

    EXPECT_NE(httpGet(firstUrl).find("Signed in to the stand-in tailnet."), std::string::npos);
    // The address is good once only.
    EXPECT_NE(httpGet(firstUrl).find("404"), std::string::npos);
    EXPECT_EQ(bridge.readLine(), "{\"state\":\"Running\",\"ip\":\"192.0.2.1\",\"dns\":\"corvalune-box.standin."
                                 "invalid\",\"account\":\"stand-in\"}");

    // Near misses of the command are ignored and a long line that fits is just another line: the first
    // line after them is the real logout's. (That an unchanged status writes nothing between polls is
    // tested on the loop itself.)
    bridge.send("Logout\n logout\nlogout now\nlogout\r\r\n" + std::string(60000, 'x') + "\n");
    // With a single carriage return the line is exactly "logout".
    bridge.send("logout\r\n");
    EXPECT_EQ(bridge.readLine(), "{\"state\":\"NeedsLogin\"}");
    auto again = bridge.readLine();
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(jsonText(*again, "authURL"), "");
    // Signing out must give a new address, since the first one has been used up.
    EXPECT_NE(jsonText(*again, "authURL"), firstUrl);

    // End of input is the normal way to stop the bridge: exit status 0 and no parting status line.
    bridge.closeInput();
    EXPECT_EQ(bridge.wait(), 0);
    EXPECT_EQ(bridge.restOfOutput(), "");
    EXPECT_EQ(bridge.allErrors(), "");
}

// The sign-in is kept in the state folder: a second process given the same -dir reports Running on
// its very first line.
TEST_F(BridgeTest, SignInLastsToTheNextRun)
{
    {
        BridgeProcess first({"-dir", stateDir()});
        signIn(first);
        // The first bridge has to be gone before the second opens the same folder.
        first.closeInput();
        EXPECT_EQ(first.wait(), 0);
    }
    BridgeProcess second({"-dir", stateDir()});
    EXPECT_EQ(jsonText(second.readLine().value_or(""), "state"), "Running");
    second.closeInput();
    EXPECT_EQ(second.wait(), 0);
}

// 70000 bytes without a line feed are more than a line may hold. The bridge then stops as it does
// at end of input, with status 0, though its input is still open.
TEST_F(BridgeTest, OverlongInputLineEndsTheProgram)
{
    BridgeProcess bridge({"-dir", stateDir()});
    ASSERT_TRUE(bridge.readLine().has_value());
    bridge.send(std::string(70000, 'x'));
    EXPECT_EQ(bridge.wait(), 0);
}

// Sends `payload`, half-closes, and returns everything that comes back.
std::string roundTrip(unsigned short port, const std::string& payload)
{
    // The half-close tells the target that the request is complete while the reply can still come
    // back. The target answers only after end of input, so writing the whole payload before
    // reading does not leave both ends stuck in a write.
    int fd = connectLoopback(port);
    // Returned as text because this also runs in client threads; the comparison with the expected
    // reply then fails and shows it.
    if (fd < 0) return "no connection";
    writeAll(fd, payload);
    ::shutdown(fd, SHUT_WR);
    std::string reply = readToEnd(fd);
    ::close(fd);
    return reply;
}

// A relay that closed both directions at the client's half-close would cut the reply short. The
// reply is 1 MiB so that it cannot pass in one small write.
TEST_F(BridgeTest, HalfClosingClientGetsTheWholeReply)
{
    const std::size_t replySize = 1024 * 1024;
    ReplyServer target(replySize);
    BridgeProcess bridge({"-dir", stateDir(), "-port", "47863", "-target", "127.0.0.1:" + std::to_string(target.port)});
    signIn(bridge);
    const unsigned short tailnetPort = standInTailnetPort(stateDir(), "47863");
    ASSERT_NE(tailnetPort, 0);

    const std::string payload = pattern(512 * 1024, 'p');
    // The target puts the number of bytes it received in front, here "got 524288\n", so bytes lost
    // on the way in show up as well as those lost on the way out.
    EXPECT_EQ(roundTrip(tailnetPort, payload), ReplyServer::replyFor(payload.size(), replySize));

    // Many at once: nothing limits the number of relayed connections.
    std::vector<std::thread> clients;
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed and nothing moves.
    std::vector<std::string> replies(40);
    // `i` is captured by value, as the loop changes it while threads run. Payloads of 1000 to 1039
    // bytes give each client a different count, so a reply sent to the wrong client is noticed.
    for (std::size_t i = 0; i < replies.size(); ++i)
        clients.emplace_back([&, i] { replies[i] = roundTrip(tailnetPort, pattern(1000 + i, 'q')); });
    for (auto& client : clients) client.join();
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], ReplyServer::replyFor(1000 + i, replySize)) << "client " << i;

    bridge.closeInput();
    EXPECT_EQ(bridge.wait(), 0);
}

// A failed connection to the target must cost only that one client: later clients are still
// accepted and the command input still works.
TEST_F(BridgeTest, UnreachableTargetClosesEachConnectionWhileStatusGoesOn)
{
    // A port that was just free: nothing listens there.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose. The socket is bound but never listens, and is held through
    // the loop, so connections are refused and the port is not handed out to another program.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    BridgeProcess bridge({"-dir", stateDir(), "-port", "47863", "-target", target});
    signIn(bridge);
    const unsigned short tailnetPort = standInTailnetPort(stateDir(), "47863");
    ASSERT_NE(tailnetPort, 0);
    // Repeated, to show that one failure does not end the accepting of others.
    for (int i = 0; i < 3; ++i) {
        int fd = connectLoopback(tailnetPort);
        ASSERT_GE(fd, 0);
        pollfd p{fd, POLLIN, 0};
        // A closed connection also makes poll() return, so a timeout here means the relay left the
        // client hanging.
        ASSERT_EQ(::poll(&p, 1, patienceMs), 1) << "connection " << i << " was left open";
        char byte;
        // Zero is an orderly close and -1 a reset; both are fine, a byte of data is not.
        EXPECT_LE(::read(fd, &byte, 1), 0);
        ::close(fd);
    }
    ::close(holder);

    bridge.send("logout\n");
    // This is the next line after Running, so the failed connections wrote no status of their own.
    EXPECT_EQ(bridge.readLine(), "{\"state\":\"NeedsLogin\"}");
    bridge.closeInput();
    EXPECT_EQ(bridge.wait(), 0);
}

} // namespace
