// The bridge's own logic without a process: the status line, the flag parser, the input lines and the
// target's host and port.

#include "tailnet/core/FlagSet.hpp"
#include "tailnet/core/Forwarder.hpp"
#include "tailnet/core/LineReader.hpp"
#include "tailnet/core/Status.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace corvalune::tailnet;

namespace {

// linesOf() closes its read end while the writer may still be busy with an overlong line. Without
// this the SIGPIPE would end the test program; with it the write just fails.
const bool sigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Builds a status from values in the order the keys appear in the JSON line, so a table row reads
// like its expected text.
Status status(std::string state, std::string authURL, std::string ip, std::string dns, std::string account,
              std::string error)
{
    Status s;
    s.state = std::move(state);
    s.authURL = std::move(authURL);
    s.ip = std::move(ip);
    s.dnsName = std::move(dns);
    s.account = std::move(account);
    s.error = std::move(error);
    return s;
}

// The state is written even when empty; the other keys appear only with a value.
TEST(TailnetStatusLine, KeysInOrderAndEmptyOnesLeftOut)
{
    // In the raw strings a backslash is a plain character: the expected line holds \" and \n as
    // two characters each, so a status always stays on one line.
    const std::vector<std::pair<Status, std::string>> cases = {
        {status("NeedsLogin", "", "", "", "", ""), R"({"state":"NeedsLogin"})"},
        {status("NeedsLogin", "http://x/y", "", "", "", ""), R"({"state":"NeedsLogin","authURL":"http://x/y"})"},
        {status("Running", "", "100.64.0.1", "box.example.ts.net", "me@example.com", ""),
         R"({"state":"Running","ip":"100.64.0.1","dns":"box.example.ts.net","account":"me@example.com"})"},
        {status("Error", "", "", "", "", "bad \"thing\"\n"), R"({"state":"Error","error":"bad \"thing\"\n"})"},
        {status("Starting", "a", "b", "c", "d", "e"),
         R"({"state":"Starting","authURL":"a","ip":"b","dns":"c","account":"d","error":"e"})"},
        {status("", "", "", "", "", ""), R"({"state":""})"},
    };
    for (const auto& [value, line] : cases) EXPECT_EQ(value.json(), line);
    // Bytes that are not UTF-8 do not stop the line.
    EXPECT_EQ(status("Running", "", "", "b\xffx", "", "").json().rfind("{\"state\":\"Running\",\"dns\":\"b", 0), 0u);
}

// Starts from one full answer and takes away or changes one thing in each copy, so each check
// shows what a single missing part does.
TEST(TailnetStatusLine, FromTheNodesAnswer)
{
    using boost::asio::ip::make_address;
    NodeStatus running;
    running.backendState = "Running";
    running.tailscaleIPs = {make_address("fd7a:115c:a1e0::1"), make_address("100.64.0.7"), make_address("100.64.0.8")};
    // The number 42 picks the account from the logins below; 41 is there to be passed over. The
    // name's closing dot must not reach the status.
    running.self = NodeSelf{"box.example.ts.net.", 42};
    running.userLogins = {{41, "other@example.com"}, {42, "me@example.com"}};
    EXPECT_EQ(Status::fromNode(running),
              status("Running", "", "100.64.0.7", "box.example.ts.net", "me@example.com", ""));

    NodeStatus ipv6Only = running;
    ipv6Only.tailscaleIPs = {make_address("fd7a:115c:a1e0::1")};
    // An IPv6 address is not used as a substitute; the field stays empty.
    EXPECT_EQ(Status::fromNode(ipv6Only).ip, "");

    NodeStatus noProfile = running;
    noProfile.userLogins.erase(42);
    EXPECT_EQ(Status::fromNode(noProfile).account, "");

    NodeStatus noSelf = running;
    // Without the node's own entry there is neither a name nor a number to look up, so the account
    // is empty although the logins are still there.
    noSelf.self.reset();
    EXPECT_EQ(Status::fromNode(noSelf), status("Running", "", "100.64.0.7", "", "", ""));

    // Exactly one closing dot is removed: "box.." keeps one, and "." becomes empty.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"box.", "box"}, {"box..", "box."}, {"box", "box"}, {".", ""}, {"", ""}};
    for (const auto& [given, shown] : names) {
        NodeStatus named = running;
        named.self->dnsName = given;
        EXPECT_EQ(Status::fromNode(named).dnsName, shown) << given;
    }

    NodeStatus login;
    login.backendState = "NeedsLogin";
    login.authURL = "https://login.example/a";
    EXPECT_EQ(Status::fromNode(login), status("NeedsLogin", "https://login.example/a", "", "", "", ""));
}

// `dir` and `port` are the values after parsing, checked after failures too, where the defaults
// remain.
struct FlagCase {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string dir;
    std::string port;
    std::string message;
};

// Flags take one or two dashes and a value after "=" or in the next argument.
TEST(TailnetFlags, ParsesLikeTheCommandLineExpects)
{
    // A flag without "=" takes the next argument whatever it looks like, so {"-dir", "-port"} sets
    // dir to "-port". Parsing stops at "--" or at the first argument that is no flag: after
    // "-dir=", the "x" ends it and port keeps 7799. Help is recognised without being defined and
    // carries no message.
    const std::vector<FlagCase> cases = {
        {{}, FlagSet::Outcome::parsed, "", "7799", ""},
        {{"-dir", "/s", "-port", "47863"}, FlagSet::Outcome::parsed, "/s", "47863", ""},
        {{"-dir=/s", "--port=1"}, FlagSet::Outcome::parsed, "/s", "1", ""},
        {{"-dir", "-port"}, FlagSet::Outcome::parsed, "-port", "7799", ""},
        {{"-dir=", "x", "-port", "2"}, FlagSet::Outcome::parsed, "", "7799", ""},
        {{"-dir", "/s", "--", "-port", "2"}, FlagSet::Outcome::parsed, "/s", "7799", ""},
        {{"-port"}, FlagSet::Outcome::failed, "", "7799", "flag needs an argument: -port"},
        {{"-nope"}, FlagSet::Outcome::failed, "", "7799", "flag provided but not defined: -nope"},
        {{"---dir"}, FlagSet::Outcome::failed, "", "7799", "bad flag syntax: ---dir"},
        {{"-=x"}, FlagSet::Outcome::failed, "", "7799", "bad flag syntax: -=x"},
        {{"-h"}, FlagSet::Outcome::help, "", "7799", ""},
        {{"--help"}, FlagSet::Outcome::help, "", "7799", ""},
    };
    for (const auto& c : cases) {
        // A new set for each case, so values from one command line cannot carry over to the next.
        FlagSet flags("prog");
        flags.defineString("dir", "", "state folder");
        flags.defineString("port", "7799", "port");
        EXPECT_EQ(flags.parse(c.args), c.outcome) << testing::PrintToString(c.args);
        EXPECT_EQ(flags.get("dir"), c.dir) << testing::PrintToString(c.args);
        EXPECT_EQ(flags.get("port"), c.port) << testing::PrintToString(c.args);
        EXPECT_EQ(flags.message(), c.message) << testing::PrintToString(c.args);
    }
    // The flags are defined with port first but listed by name, dir first. A default is shown only
    // when it is not empty.
    FlagSet flags("prog");
    flags.defineString("port", "7799", "port to use");
    flags.defineString("dir", "", "state folder");
    EXPECT_EQ(
        flags.usage(),
        "Usage of prog:\n  -dir string\n    \tstate folder\n  -port string\n    \tport to use (default \"7799\")\n");
}

// Feeds `input` through a real pipe and collects the lines read until the reader gives up. The
// writer has its own thread because a pipe holds a limited amount: writing 70000 bytes before
// reading could block for good.
std::vector<std::string> linesOf(const std::string& input)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::size_t done = 0;
        // write() may take only part of the data, so it goes on from what was accepted. It fails
        // once the read end is closed, which ends the loop early.
        while (done < input.size()) {
            ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    // The reader sees end of input only after the writer closes its end, which the thread does on
    // both ways out of its loop.
    LineReader reader(fds[0]);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    ::close(fds[0]);
    // The read end has to be closed before this join: after an overlong line nobody reads any
    // more, and a writer blocked on a full pipe would never finish.
    writer.join();
    return lines;
}

// An overlong line ends the reading for good: it is not delivered, and neither are the lines after
// it.
TEST(TailnetInputLines, SplitsAtLineFeedsAndStopsAtOverlongLines)
{
    using Lines = std::vector<std::string>;
    // One carriage return is dropped at the end of a line and others are kept. An empty line
    // counts as a line, and a last line without a line feed is still delivered, as with "two".
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"", {}},
        {"logout\n", {"logout"}},
        {"logout\r\n", {"logout"}},
        {"logout\r\r\n", {"logout\r"}},
        {"a\rb\n\n", {"a\rb", ""}},
        {"one\ntwo", {"one", "two"}},
        {"one\ntwo\r", {"one", "two"}},
        {std::string(60000, 'x') + "\nz\n", {std::string(60000, 'x'), "z"}},
        {"a\n" + std::string(70000, 'x') + "\nz\n", {"a"}},
        {std::string(70000, 'x'), {}},
    };
    // Compared inside EXPECT_TRUE so that a failure prints the size and the first 20 bytes, not
    // whole lines of 60000 characters.
    for (const auto& [input, lines] : cases)
        EXPECT_TRUE(linesOf(input) == lines) << "input of " << input.size() << " bytes: " << input.substr(0, 20);
}

// The brackets around an IPv6 address are removed, a service name is passed on as it is, and an
// empty host is accepted. Text without a port is refused.
TEST(TailnetTarget, HostAndPort)
{
    const std::vector<std::tuple<std::string, bool, std::string, std::string>> cases = {
        {"127.0.0.1:7799", true, "127.0.0.1", "7799"},
        {"[::1]:47863", true, "::1", "47863"},
        {"localhost:http", true, "localhost", "http"},
        {":80", true, "", "80"},
        {"127.0.0.1", false, "", ""},
    };
    for (const auto& [text, ok, host, port] : cases) {
        std::string h, p;
        EXPECT_EQ(splitHostPort(text, h, p), ok) << text;
        // After a refusal the two output strings are not looked at, so the test promises nothing
        // about them.
        if (ok) {
            EXPECT_EQ(h, host) << text;
            EXPECT_EQ(p, port) << text;
        }
    }
}

} // namespace
