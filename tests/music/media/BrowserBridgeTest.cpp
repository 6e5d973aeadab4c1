// The browser bridge on a real loopback socket, with a hand-set clock, and the extension player over it.

#include "Corvalune/music/media/BrowserBridgeServer.hpp"
#include "Corvalune/music/media/BrowserExtensionProvider.hpp"

#include "FakeWorkspace.hpp"
#include "LogCapture.hpp"
#include "LoopbackClient.hpp"
#include "ManualScheduler.hpp"
#include "WaitFor.hpp"
#include "tests/support/ListeningPorts.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvalune::app {
namespace {

using test::LoopbackClient;

// Holds every field the bridge insists on; a report without source is refused further down. The
// optional volume, trackID and artwork are left out. The title is compared by value in
// AcceptedReportAnswersTheWaitingCommand, so the two change together.
const std::string validReport =
    R"({"title":"Song","artist":"Band","album":"LP","duration":200,"position":10,"playing":true,"source":"YouTube"})";

// Builds one complete request. Content-Length is taken from the body itself, so head and body
// agree, and tests that need them to disagree write their bytes by hand. An empty origin leaves
// the header out altogether instead of sending it blank, which is how the cases without an origin
// are made.
std::string post(const std::string& body, const std::string& origin = "chrome-extension://abc",
                 const std::string& path = "/now-playing", const std::string& method = "POST")
{
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return request;
}

// What came back on one connection. The status stays 0 when no blank line arrived or the first
// line is not HTTP/1.1, so a dropped connection fails a comparison with 200 or 403 instead of
// passing by accident.
struct Reply {
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false;
};

// Opens a fresh connection for each request and reads until the end of the stream, which works
// because the server closes after its answer. The text is then split at the first blank line, and
// without one the reply keeps its defaults apart from the closed flag.
Reply roundTrip(std::uint16_t port, const std::string& request)
{
    LoopbackClient client(port);
    EXPECT_TRUE(client.connected());
    client.send(request);
    auto raw = client.readToEnd();
    Reply reply;
    reply.closed = client.closedByPeer();
    auto split = raw.find("\r\n\r\n");
    if (split == std::string::npos) return reply;
    reply.head = raw.substr(0, split);
    reply.body = raw.substr(split + 4);
    // "HTTP/1.1 " is nine characters, so the number is read from the tenth: "HTTP/1.1 404 Not
    // Found" gives 404, as atoi stops at the space.
    if (reply.head.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(reply.head.c_str() + 9);
    return reply;
}

// The last argument turns exceptions off, so text that is not JSON fails the comparison in the
// test instead of throwing out of it. Comparing parsed values also makes key order and spacing
// irrelevant.
nlohmann::json parsed(const std::string& body) { return nlohmann::json::parse(body, nullptr, false); }

// Gives each test its own server on a newly picked port. The clock is declared before the server
// because the server is built from it, and the log capture exists before SetUp starts listening,
// so the start message is caught; Lifecycle depends on that.
class Bridge : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<BrowserBridgeServer> server = std::make_shared<BrowserBridgeServer>(clock);
    std::uint16_t port = LoopbackClient::freePort();
    test::LogCapture log;

    void SetUp() override
    {
        server->start(port);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to talk to
        // a port where nothing listens.
        ASSERT_TRUE(server->isRunning());
    }
};

// The whole response, byte for byte, as the extension receives it.
std::string wholeResponse(const std::string& status, const std::string& body)
{
    // Header order and the exact set of headers are part of the comparison, so a header added to
    // the server's answer has to be added here too. Only the status line, the length and the body
    // vary.
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// Unlike roundTrip, hands back the raw bytes, so a test can compare the headers as well as the
// status and body. The closed flag is optional and is read only after the stream has ended.
std::string converse(std::uint16_t port, const std::string& request, bool* closed = nullptr)
{
    LoopbackClient client(port);
    EXPECT_TRUE(client.connected());
    client.send(request);
    auto raw = client.readToEnd();
    if (closed) *closed = client.closedByPeer();
    return raw;
}

TEST_F(Bridge, AcceptedReportAnswersTheWaitingCommand)
{
    bool closed = false;
    // Written out by hand instead of through wholeResponse, so the helper's layout is itself
    // checked once. The length 18 is the byte count of {"command":"none"}.
    EXPECT_EQ(converse(port, post(validReport), &closed),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 18\r\nCache-Control: "
              "no-store\r\nConnection: close\r\n\r\n{\"command\":\"none\"}");
    EXPECT_TRUE(closed) << "one request per connection";
    auto report = server->latestReport();
    ASSERT_TRUE(report.latest);
    EXPECT_EQ(report.latest->title, "Song");
    // Exact equality is possible because the clock only moves when a test advances it.
    EXPECT_EQ(report.receivedAt, clock->now());
}

// Every case goes to the same server over its own connection, and the complete answer is compared.
// The table mixes accepted and refused requests, so a case that left the server in a bad state
// would show up in the ones after it.
TEST_F(Bridge, WholeResponsesToOddRequests)
{
    const std::string none = R"({"command":"none"})";
    const std::string refused = R"({"error":"origin not allowed"})";
    const std::string unknown = R"({"error":"unknown endpoint"})";
    const std::string bad = R"({"error":"bad payload"})";
    const std::string origin = "Origin: chrome-extension://x\r\n";
    const std::string length = std::to_string(validReport.size());
    // The body comes to just over 600,000 bytes. FramingAndBounds drops an unfinished head of
    // about that size, so together the two show that the bound on a head does not apply to a
    // complete request with a declared body.
    std::string bigTitle(600000, 'x');
    const std::string big = R"({"title":")" + bigTitle +
                            R"(","artist":"","album":"","duration":1,"position":0,"playing":true,"source":""})";
    struct Case {
        const char* name;
        std::string request;
        std::string response;
    };
    // The two chunked cases differ only in the origin: without one the answer is 403, with one it
    // is 400. Chunks are not decoded, so a request without a Content-Length has an empty body,
    // which is no valid report. A length that is not a usable number ends the same way.
    const Case cases[] = {
        {"a complete 600 KB report", post(big), wholeResponse("200 OK", none)},
        {"no version", "POST /now-playing\r\n" + origin + "Content-Length: " + length + "\r\n\r\n" + validReport,
         wholeResponse("200 OK", none)},
        {"a length that is no number",
         "POST /now-playing HTTP/1.1\r\n" + origin + "Content-Length: abc\r\n\r\n" + validReport,
         wholeResponse("400 Bad Request", bad)},
        {"a negative length", "POST /now-playing HTTP/1.1\r\n" + origin + "Content-Length: -5\r\n\r\n",
         wholeResponse("400 Bad Request", bad)},
        {"chunked without origin",
         "POST /now-playing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         wholeResponse("403 Forbidden", refused)},
        {"chunked from the extension",
         "POST /now-playing HTTP/1.1\r\n" + origin + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         wholeResponse("400 Bad Request", bad)},
        {"an absolute address",
         "POST http://127.0.0.1/now-playing HTTP/1.1\r\n" + origin + "Content-Length: " + length + "\r\n\r\n" +
             validReport,
         wholeResponse("404 Not Found", unknown)},
        {"bytes after the body are ignored",
         "POST /now-playing HTTP/1.1\r\n" + origin + "Content-Length: " + length + "\r\n\r\n" + validReport +
             "GET / HTTP/1.1\r\n\r\n",
         wholeResponse("200 OK", none)},
        {"no host, the last of two origins wins",
         "POST /now-playing HTTP/1.1\r\nOrigin: chrome-extension://x\r\nOrigin: https://example.com\r\n"
         "Content-Length: " +
             length + "\r\n\r\n" + validReport,
         wholeResponse("403 Forbidden", refused)},
    };
    for (const auto& c : cases) EXPECT_EQ(converse(port, c.request), c.response) << c.name;
    // The last case is a refusal that follows an accepted report, so this also shows that a
    // refused request does not erase what was stored before it.
    ASSERT_TRUE(server->latestReport().latest);
}

// The parser is handed all bytes received so far and gives a request or nothing. Nothing covers
// two situations: input that may still be completed, such as a body one byte short, and a head
// that cannot become a request, such as a single word.
TEST(HTTPRequestParsing, FromTheBytesSoFar)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool complete;
        const char* method;
        const char* path;
        const char* body;
    };
    // With a length of 4, "abc" is incomplete while "abcdef" gives "abcd" and the surplus is left
    // out. "+2" is read as 2. A negative length or one too large for a number counts as 0, so the
    // request is complete with an empty body. The first line is split at single spaces, so two in
    // a row leave an empty path between them.
    const Case cases[] = {
        {"no blank line yet", "POST /a HTTP/1.1\r\nContent-Length: 0\r\n", false, "", "", ""},
        {"bare line feeds never end the head", "POST /a HTTP/1.1\n\n", false, "", "", ""},
        {"one word", "POST\r\n\r\n", false, "", "", ""},
        {"not UTF-8", "POST /\xff HTTP/1.1\r\n\r\n", false, "", "", ""},
        {"body short of its length", "POST /a HTTP/1.1\r\ncontent-length: 4\r\n\r\nabc", false, "", "", ""},
        {"exact body", "POST /a HTTP/1.1\r\ncontent-length: 4\r\n\r\nabcdef", true, "POST", "/a", "abcd"},
        {"plus sign", "POST /a HTTP/1.1\r\ncontent-length: +2\r\n\r\nabcdef", true, "POST", "/a", "ab"},
        {"negative", "POST /a HTTP/1.1\r\ncontent-length: -2\r\n\r\nabcdef", true, "POST", "/a", ""},
        {"too large for a number", "POST /a HTTP/1.1\r\ncontent-length: 99999999999999999999999\r\n\r\nab", true,
         "POST", "/a", ""},
        {"double space keeps an empty path", "GET  /a HTTP/1.1\r\n\r\n", true, "GET", "", ""},
        {"UTF-8 path", "GET /\xc3\xa9 HTTP/1.1\r\n\r\n", true, "GET", "/\xc3\xa9", ""},
    };
    for (const auto& c : cases) {
        auto request = HTTPRequest::parse(c.bytes);
        ASSERT_EQ(request.has_value(), c.complete) << c.name;
        // Rows that expect no request have nothing to compare; their empty strings are only
        // placeholders.
        if (!request) continue;
        EXPECT_EQ(request->method, c.method) << c.name;
        EXPECT_EQ(request->path, c.path) << c.name;
        EXPECT_EQ(request->body, c.body) << c.name;
    }
    // Names are trimmed and put in lower case, so "  X-One :" and "x-one:" are the same header and
    // the later value replaces the earlier. A line without a colon is skipped, while "Empty:" is
    // kept with an empty value.
    auto headers = HTTPRequest::parse("POST / HTTP/1.1\r\n  X-One :\t a b \r\nno colon\r\nx-one: later\r\n"
                                      "Empty:\r\n\r\n");
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->headers, (std::map<std::string, std::string>{{"x-one", "later"}, {"empty", ""}}));
}

// Checks which rule speaks when a request breaks several. The origin is judged first, then method
// and path, then the payload: a GET without an origin gets 403, the same GET with an extension
// origin gets 404, and only a POST to the right place can get 400.
TEST_F(Bridge, RefusalsInRuleOrder)
{
    struct Case {
        const char* name;
        std::string request;
        int status;
        const char* body;
    };
    // Only the path varies in the "query" and "below" cases, and both are taken like the plain
    // endpoint. In the payload, playing has to be a real boolean, so 1 is refused. A null volume
    // counts as absent while a text one is an error, and unknown keys are ignored.
    const Case cases[] = {
        {"no origin", post(validReport, ""), 403, R"({"error":"origin not allowed"})"},
        {"web page origin", post(validReport, "https://example.com"), 403, R"({"error":"origin not allowed"})"},
        {"origin case matters", post(validReport, "Chrome-Extension://x"), 403, R"({"error":"origin not allowed"})"},
        {"GET without origin: origin first", post("", "", "/now-playing", "GET"), 403,
         R"({"error":"origin not allowed"})"},
        {"GET", post("", "moz-extension://x", "/now-playing", "GET"), 404, R"({"error":"unknown endpoint"})"},
        {"other path", post(validReport, "chrome-extension://x", "/status"), 404, R"({"error":"unknown endpoint"})"},
        {"preflight", post("", "chrome-extension://x", "/now-playing", "OPTIONS"), 404,
         R"({"error":"unknown endpoint"})"},
        {"query", post(validReport, "safari-web-extension://x", "/now-playing?x"), 200, R"({"command":"none"})"},
        {"below", post(validReport, "chrome-extension://x", "/now-playing/a"), 200, R"({"command":"none"})"},
        {"spaced origin header",
         "POST /now-playing HTTP/1.1\r\nHost: 127.0.0.1\r\nORIGIN:   chrome-extension://x  \r\nContent-Length: " +
             std::to_string(validReport.size()) + "\r\n\r\n" + validReport,
         200, R"({"command":"none"})"},
        {"missing source", post(R"({"title":"a","artist":"","album":"","duration":1,"position":0,"playing":true})"),
         400, R"({"error":"bad payload"})"},
        {"playing as 1",
         post(R"({"title":"a","artist":"","album":"","duration":1,"position":0,"playing":1,"source":""})"), 400,
         R"({"error":"bad payload"})"},
        {"volume of the wrong type",
         post(
             R"({"title":"a","artist":"","album":"","duration":1,"position":0,"playing":true,"source":"","volume":"x"})"),
         400, R"({"error":"bad payload"})"},
        {"empty body", post(""), 400, R"({"error":"bad payload"})"},
        {"not json", post("{title"), 400, R"({"error":"bad payload"})"},
        {"an array", post("[1,2]"), 400, R"({"error":"bad payload"})"},
        {"null volume and extra keys",
         post(
             R"({"title":"a","artist":"","album":"","duration":1,"position":0,"playing":false,"source":"","volume":null,"extra":[1]})"),
         200, R"({"command":"none"})"},
    };
    for (const auto& c : cases) {
        auto reply = roundTrip(port, c.request);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
    }
}

// The server keeps a single waiting command, not a queue, and hands it over in the answer to the
// next accepted report. A request refused for its origin, path or payload must not use it up, or a
// key press would be lost.
TEST_F(Bridge, OneWaitingCommandTakenOnce)
{
    server->setPendingCommand({"next", std::nullopt});
    // Replaces the "next" set just before it, which is never delivered: the first accepted report
    // below gets the seek, and the second already gets "none".
    server->setPendingCommand({"seek", 42.5});
    // Refusals leave it waiting.
    EXPECT_EQ(roundTrip(port, post(validReport, "https://example.com")).status, 403);
    EXPECT_EQ(roundTrip(port, post("nope")).status, 400);
    EXPECT_EQ(roundTrip(port, post(validReport, "chrome-extension://x", "/x")).status, 404);
    auto first = roundTrip(port, post(validReport));
    EXPECT_EQ(parsed(first.body), parsed(R"({"command":"seek","seconds":42.5})"));
    EXPECT_EQ(roundTrip(port, post(validReport)).body, R"({"command":"none"})");
    server->setPendingCommand({"playpause", std::nullopt});
    EXPECT_EQ(roundTrip(port, post(validReport)).body, R"({"command":"playpause"})");
}

// An empty title is a valid report and is answered with 200, but it leaves no current report
// behind. This is how the page says that nothing plays any more, without waiting for the old
// report to go stale.
TEST_F(Bridge, EmptyTitleClearsTheReport)
{
    roundTrip(port, post(validReport));
    ASSERT_TRUE(server->latestReport().latest);
    auto reply = roundTrip(
        port, post(R"({"title":"","artist":"","album":"","duration":0,"position":0,"playing":false,"source":"x"})"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(server->latestReport().latest);
}

// The blocks share one server, and each provokes a different way for a request to end. The plain
// request on the last line is what proves that none of the dropped connections took the listener
// down with them.
TEST_F(Bridge, FramingAndBounds)
{
    // Head and body in separate writes: one answer once the body is complete.
    {
        LoopbackClient client(port);
        auto request = post(validReport);
        // The 4 keeps the blank line in the first write, so the first piece is a complete head and
        // the second is the body alone.
        auto split = request.find("\r\n\r\n") + 4;
        client.send(request.substr(0, split));
        client.send(request.substr(split));
        auto raw = client.readToEnd();
        EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw;
        // Searching from index 1 steps over the answer's own first characters, so a hit would mean
        // that a second answer followed on the same connection.
        EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << "a single answer";
    }
    // A half-close before the request is complete: closed, nothing answered.
    {
        LoopbackClient client(port);
        // Declares 100 bytes and sends one, so the half-close below comes with 99 still owed.
        client.send("POST /now-playing HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: chrome-extension://x\r\nContent-Length: "
                    "100\r\n\r\n{");
        client.halfClose();
        auto raw = client.readToEnd();
        EXPECT_TRUE(client.closedByPeer());
        EXPECT_EQ(raw.find("200 OK"), std::string::npos);
    }
    // A declared request over the bound is dropped before its body is read.
    {
        LoopbackClient client(port);
        client.send("POST /now-playing HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: chrome-extension://x\r\nContent-Length: "
                    "100000000\r\n\r\n");
        EXPECT_EQ(client.readToEnd(), "");
        EXPECT_TRUE(client.closedByPeer());
    }
    // An unfinished head past its bound: dropped without an answer.
    {
        LoopbackClient client(port);
        // No blank line is ever sent, so the header simply keeps growing and the head cannot be
        // complete.
        client.send("POST /now-playing HTTP/1.1\r\nX: " + std::string(600000, 'a'));
        EXPECT_EQ(client.readToEnd(), "");
        EXPECT_TRUE(client.closedByPeer());
    }
    // A complete 400,000-byte report is answered.
    {
        // Taking off the 108 bytes of validReport leaves a title of 399,892 letters. With the 88
        // bytes of JSON around it the body comes to 399,980 bytes.
        std::string title(400000 - validReport.size(), 'x');
        auto big = R"({"title":")" + title +
                   R"(","artist":"","album":"","duration":1,"position":0,"playing":true,"source":""})";
        auto reply = roundTrip(port, post(big));
        EXPECT_EQ(reply.status, 200);
    }
    // Garbage instead of HTTP does not harm the server.
    {
        LoopbackClient client(port);
        // The length is passed because the text begins with a zero byte; built from the pointer
        // alone, the string would be empty and nothing would be sent. The count of 16 takes in the
        // literal's terminating zero.
        client.send(std::string("\x00\xff garbage \r\n\r\n", 16));
        client.halfClose();
        EXPECT_EQ(client.readToEnd(), "");
    }
    EXPECT_EQ(roundTrip(port, post(validReport)).status, 200);
}

// Has no SetUp that starts a server, because limits are handed over at construction and each test
// wants its own. The test owns the server that started returns, so it goes away before the clock
// and the log do.
class BoundedBridge : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::uint16_t port = LoopbackClient::freePort();
    test::LogCapture log;

    std::shared_ptr<BrowserBridgeServer> started(BrowserBridgeServer::Limits limits)
    {
        auto server = std::make_shared<BrowserBridgeServer>(clock, limits);
        server->start(port);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns one.
        EXPECT_TRUE(server->isRunning());
        return server;
    }
};

// The hand-set clock is never advanced here, yet both clients are dropped, so the request deadline
// runs on real time. One client sends nothing and the other stops in the middle of its head;
// sending some bytes does not exempt it.
TEST_F(BoundedBridge, SilentAndSlowClientsAreDroppedInTime)
{
    BrowserBridgeServer::Limits limits;
    limits.requestTime = std::chrono::milliseconds(300);
    auto server = started(limits);
    LoopbackClient silent(port);
    LoopbackClient partial(port);
    partial.send("POST /now-playing HTTP/1.1\r\nOrigin: chrome-extension://x\r\n");
    EXPECT_EQ(silent.readToEnd(), "");
    EXPECT_TRUE(silent.closedByPeer()) << "a client that never sends is dropped";
    EXPECT_EQ(partial.readToEnd(), "");
    EXPECT_TRUE(partial.closedByPeer()) << "an unfinished head is dropped";
    // The clients can see the close before the server has updated its count, so the count is
    // polled instead of read once.
    EXPECT_TRUE(test::waitFor([&] { return server->openConnections() == 0; }));
    EXPECT_EQ(converse(port, post(validReport)), wholeResponse("200 OK", R"({"command":"none"})"));
}

// Connections held open without a request must not keep a real one waiting out its deadline (an hour here):
// at the cap, the oldest idle connection makes room, and the cap still holds.
TEST_F(BoundedBridge, AtTheCapTheOldestIdleConnectionMakesRoom)
{
    BrowserBridgeServer::Limits limits;
    limits.connections = 3;
    limits.requestTime = std::chrono::hours(1);
    auto server = started(limits);
    std::vector<std::unique_ptr<LoopbackClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<LoopbackClient>(port));
        // Waiting for each connection to be counted fixes the order of arrival, so held[0] is
        // surely the oldest, and makes sure the cap is really reached before the first request
        // comes in.
        ASSERT_TRUE(test::waitFor([&] { return server->openConnections() == held.size(); }));
    }
    // The youngest held one has begun its request: still idle, and not the one to go.
    held[2]->send("POST /now-playing HTTP/1.1\r\n");

    // In round 0 the request is the fourth connection and pushes out held[0]. Once it is answered,
    // held[1] and held[2] remain and held[3] fills the cap again. Round 1 repeats this with
    // held[1] as the oldest, which leaves held[2] connected through both rounds.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LoopbackClient request(port);
        request.send(post(validReport));
        EXPECT_EQ(request.readToEnd(), wholeResponse("200 OK", R"({"command":"none"})"));
        // The oldest held one was dropped for it, without an answer; the others stay.
        EXPECT_EQ(held[round]->readToEnd(), "");
        EXPECT_TRUE(held[round]->closedByPeer());
        EXPECT_LE(server->openConnections(), limits.connections);
        // Back to the cap with a newer held one.
        ASSERT_TRUE(test::waitFor([&] { return server->openConnections() == 2; }));
        held.push_back(std::make_unique<LoopbackClient>(port));
        ASSERT_TRUE(test::waitFor([&] { return server->openConnections() == 3; }));
    }
    // Completes the request whose first line was sent before the rounds. Getting 400 for its empty
    // body, and not a silent close, shows that the connection and the bytes it had already
    // delivered were both kept.
    held[2]->send("Origin: chrome-extension://x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(held[2]->readToEnd(), wholeResponse("400 Bad Request", R"({"error":"bad payload"})"));
}

// Lowers the descriptor limit of the whole test process, so until it is restored no check may
// leave the function early. The two outcomes are therefore kept in variables and asserted only
// after the fillers are closed and the old limit is back.
TEST_F(BoundedBridge, ListenerOutlivesRunningOutOfDescriptors)
{
    BrowserBridgeServer::Limits limits;
    // A short pause between attempts lets the server pick up the waiting client soon after
    // descriptors become free again.
    limits.acceptRetry = std::chrono::milliseconds(20);
    auto server = started(limits);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Use up every descriptor but one, which the client then takes: the server's accept finds none left.
    int highest = ::dup(0);
    ASSERT_GE(highest, 0);
    rlimit tight = saved;
    // The limit is one above the highest number allowed. If dup returned 12, the limit is 28 and
    // the numbers stop at 27, so at most fifteen more can be opened and the filling loop stays
    // short. Only the soft limit is lowered, so it can be raised again.
    tight.rlim_cur = static_cast<rlim_t>(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers{highest};
    for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
    ::close(fillers.back());
    // The closed number must leave the list. The client's socket is about to take it, and the
    // clean-up loop would otherwise close the client's connection.
    fillers.pop_back();
    auto client = std::make_unique<LoopbackClient>(port);
    // The connection succeeds although the server cannot accept it yet, because the kernel
    // completes the handshake and keeps the client in the listen queue.
    const bool connected = client->connected();
    const bool refused = test::waitFor([&] {
        for (const auto& line : log.lines())
            if (line.rfind("[ERROR] Browser bridge could not accept a connection: ", 0) == 0) return true;
        return false;
    });
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(refused) << "the accept ran out of descriptors";
    // This is the client that connected during the shortage. Its answer shows that the listener
    // tried again by itself and that the connection was not lost from the queue; the line after it
    // shows that new clients are served as well.
    client->send(post(validReport));
    EXPECT_EQ(client->readToEnd(), wholeResponse("200 OK", R"({"command":"none"})"));
    EXPECT_EQ(converse(port, post(validReport)), wholeResponse("200 OK", R"({"command":"none"})"));
}

TEST_F(Bridge, ListensOnLoopbackOnly)
{
    // The listening row of /proc/net/tcp for the port: address 127.0.0.1, and no IPv6 row at all.
    char portText[8];
    // The kernel's table writes ports as four upper-case hexadecimal digits: port 8080 would be
    // ":1F90".
    std::snprintf(portText, sizeof portText, ":%04X", port);
    auto listeningAddresses = [&](const char* table) {
        std::ifstream file(table);
        std::string line;
        std::vector<std::string> found;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // State 0A is a listening socket, and the last five characters of the local address
            // are the colon and the port. The table's heading is read like any other line and
            // drops out because its fourth word is not 0A.
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == portText) found.push_back(local);
        }
        return found;
    };
    EXPECT_EQ(listeningAddresses("/proc/net/tcp"), std::vector<std::string>{std::string("0100007F") + portText});
    EXPECT_TRUE(listeningAddresses("/proc/net/tcp6").empty());
}

// Loopback is open to every user of the machine, so the server also looks at who is connecting.
// The request itself is valid, with an accepted origin and report, so the 403 can only come from
// the user. The test needs root, since only root may switch to another user.
TEST_F(Bridge, OtherUsersAreRefused)
{
    if (::getuid() != 0) GTEST_SKIP() << "needs to run a client as another user";
    // Built before the fork, because creating a string allocates memory, and another thread may
    // have held the allocator's lock at the moment the child was copied.
    const std::string request = post(validReport);
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Plain system calls only: this process has other threads.
        ::close(results[0]);
        // The group has to change first: once the user is no longer root, setgid is not permitted.
        // Each failing step has its own exit code, so the status printed below tells which one it
        // was.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            ::_exit(4);
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            (void)!::write(results[1], buffer, static_cast<std::size_t>(n));
        ::_exit(0);
    }
    ::close(results[1]);
    // The parent's copy of the write end has to be closed before reading starts. While it stays
    // open, read would not report the end of the data after the child exits, and the loop would
    // hang.
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(results[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(results[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"({"error":"origin not allowed"})"), std::string::npos) << answer;
    EXPECT_FALSE(server->latestReport().latest) << "the report was not taken";
}

// Walks one server through a repeated start, a move to another port, a stop, port 0 and a busy
// port. The order matters, since each step checks what the one before it left behind.
TEST_F(Bridge, Lifecycle)
{
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[INFO] Browser bridge listening on 127.0.0.1:" + std::to_string(port)});
    server->start(port);
    EXPECT_EQ(log.lines().size(), 1u) << "the same port again changes nothing";

    server->setPendingCommand({"next", std::nullopt});
    roundTrip(port, post(validReport));
    // The report just sent took the first command with it, so another is set to have one waiting
    // when the restart comes.
    server->setPendingCommand({"next", std::nullopt});
    const auto other = LoopbackClient::freePort();
    server->start(other);
    // Lists the listening ports of the whole process, so an old listener left open after the move
    // would appear as a second entry.
    EXPECT_EQ(corvalune::test::listeningTcpPorts(::getpid()), std::set<std::uint16_t>{other});
    EXPECT_TRUE(LoopbackClient::canConnect(other));
    EXPECT_EQ(server->boundPort(), other);
    EXPECT_FALSE(server->latestReport().latest) << "a restart forgets the report";
    EXPECT_FALSE(server->pendingCommand());

    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(server->boundPort());
    EXPECT_EQ(corvalune::test::listeningTcpPorts(::getpid()), std::set<std::uint16_t>{});

    // To the system, port 0 means any free port. The bridge does not pass it on that way, because
    // an extension could not know which port was chosen.
    server->start(0);
    EXPECT_FALSE(server->isRunning()) << "port 0 listens nowhere";

    // A port someone else holds: logged, not running.
    BrowserBridgeServer holder(clock);
    const auto busy = LoopbackClient::freePort();
    holder.start(busy);
    ASSERT_TRUE(holder.isRunning());
    // Drops the other server's own start message, so exactly one line, the failure, is expected
    // below.
    log.clear();
    server->start(busy);
    EXPECT_FALSE(server->isRunning());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("[ERROR] Browser bridge failed: ", 0), 0u) << log.lines()[0];
}

// Puts the player on top of the server that Bridge has started, so reports reach it through the
// real socket and the same checks as in use. The switches and the workspace are shared with the
// provider, and changing them in a test takes effect at once.
class ExtensionPlayer : public Bridge {
protected:
    MediaSwitchesRef switches = std::make_shared<MediaSwitches>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<BrowserExtensionProvider> provider =
        std::make_shared<BrowserExtensionProvider>(server, switches, workspace, nullptr);

    // The ASSERT leaves only this helper, not the calling test, so a refused report is recorded as
    // a failure while the test carries on.
    void report(const std::string& json) { ASSERT_EQ(roundTrip(port, post(json)).status, 200) << json; }
};

// A report counts for less than six seconds: at 5.9 it is still used and at 6.0 it is not. Both
// the state and the ability to control depend on it, so commands are not offered for a page that
// has gone quiet.
TEST_F(ExtensionPlayer, FreshForSixSeconds)
{
    report(validReport);
    ASSERT_TRUE(provider->fetchState());
    clock->advance(5.9);
    EXPECT_TRUE(provider->fetchState());
    EXPECT_TRUE(provider->canControl());
    clock->advance(0.1);
    EXPECT_FALSE(provider->fetchState());
    EXPECT_FALSE(provider->canControl());

    // A new report makes the player fresh again, so the missing state below can only be due to the
    // switch and not to age.
    report(validReport);
    switches->enableBrowserBridge = false;
    EXPECT_FALSE(provider->fetchState()) << "switched off: nothing, though fresh";
    switches->enableBrowserBridge = true;
    server->stop();
    EXPECT_FALSE(provider->canControl());
    EXPECT_FALSE(provider->isRunning());
}

TEST_F(ExtensionPlayer, StateFromTheReport)
{
    report(R"({"title":"t","artist":"a","album":"al","duration":-5,"position":-1,"playing":false,"source":"",
        "volume":1.5,"artwork":"file:///etc/passwd"})");
    auto state = provider->fetchState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->trackID, "t|a|al");
    EXPECT_EQ(state->elapsed, 0);
    EXPECT_EQ(state->duration, 0);
    EXPECT_EQ(state->volume, 1.0);
    EXPECT_FALSE(state->artworkURL) << "only web addresses are fetched";
    EXPECT_EQ(provider->source(), MediaSource::browserExtension("com.google.Chrome", "Browser"));

    report(R"({"title":"t","artist":"a","album":"al","duration":5,"position":1,"playing":true,"source":"YouTube Music",
        "trackID":"","artwork":"https://i.ytimg.com/x.jpg"})");
    state = provider->fetchState();
    EXPECT_EQ(state->trackID, "") << "present, though empty";
    EXPECT_EQ(state->artworkURL, "https://i.ytimg.com/x.jpg");
    EXPECT_FALSE(state->volume);
    EXPECT_FALSE(state->shuffle);
    EXPECT_FALSE(state->repeatMode);
    EXPECT_EQ(provider->source().name(), "YouTube Music");
}

TEST_F(ExtensionPlayer, HostBrowser)
{
    struct Case {
        const char* name;
        std::optional<std::string> frontmost;
        std::vector<std::string> running;
        const char* host;
    };
    // A frontmost browser wins if it can host the extension. Safari is passed over, so the running
    // Brave is named. With nothing frontmost the provider's own order decides and not the order of
    // the running apps: Vivaldi is chosen although Firefox is listed first. With none running,
    // Chrome is assumed.
    const Case cases[] = {
        {"Firefox frontmost",
         "org.mozilla.firefox",
         {"org.mozilla.firefox", "com.brave.Browser"},
         "org.mozilla.firefox"},
        {"Safari frontmost, Brave running",
         "com.apple.Safari",
         {"com.apple.Safari", "com.brave.Browser"},
         "com.brave.Browser"},
        {"list order", std::nullopt, {"org.mozilla.firefox", "com.vivaldi.Vivaldi"}, "com.vivaldi.Vivaldi"},
        {"none running", std::nullopt, {}, "com.google.Chrome"},
    };
    for (const auto& c : cases) {
        workspace->apps.clear();
        pid_t pid = 100;
        for (auto& id : c.running) workspace->apps.push_back(test::FakeWorkspace::app(pid++, id));
        // Cleared for every case, or the frontmost app of an earlier row would decide the ones
        // without any.
        workspace->frontmost.reset();
        if (c.frontmost) workspace->frontmost = test::FakeWorkspace::app(1, *c.frontmost);
        report(validReport);
        ASSERT_TRUE(provider->fetchState());
        EXPECT_EQ(provider->source().bundleIdentifier(), c.host) << c.name;
    }
}

// Some pages play many songs in one long element, so the reported position keeps counting across
// songs. The tracker notes where a song began and subtracts that from both position and length,
// but only if the position ran on when the track changed.
TEST(PlaybackSegments, ContinuousElementsAndRestarts)
{
    struct Step {
        const char* track;
        double position, duration;
        double elapsed, length;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the first case A stands at 200 and B follows at 201.5, so 201.5 becomes B's start: the
    // length is 3600 - 201.5 = 3398.5, and at 261.5 the elapsed time is 60. A position near zero
    // or a jump from 10 to 300 sets no start. In the last case 40 - 51 would be negative and
    // becomes 0.
    const Case cases[] = {
        {"appended song", {{"A", 200, 3600, 200, 3600}, {"B", 201.5, 3600, 0, 3398.5}, {"B", 261.5, 3600, 60, 3398.5}}},
        {"restart near zero", {{"A", 200, 3600, 200, 3600}, {"B", 0.4, 180, 0.4, 180}}},
        {"jump with a track change", {{"A", 10, 300, 10, 300}, {"B", 300, 400, 300, 400}}},
        {"first report continuing from zero", {{"A", 0.5, 100, 0.5, 100}}},
        {"offset past the length", {{"A", 50, 60, 50, 60}, {"B", 51, 40, 0, 0}}},
    };
    for (const auto& c : cases) {
        // A new tracker per case, because it remembers the last report and the start it found; the
        // steps within a case depend on that memory.
        PlaybackSegmentTracker tracker;
        for (const auto& step : c.steps) {
            auto corrected = tracker.correct(step.track, step.position, step.duration);
            EXPECT_DOUBLE_EQ(corrected.elapsed, step.elapsed) << c.name << " " << step.track << "@" << step.position;
            EXPECT_DOUBLE_EQ(corrected.duration, step.length) << c.name << " " << step.track << "@" << step.position;
        }
    }
}

// A player command is not carried out directly: it waits on the server until the page's next
// report, and the answer brings it along. Each case posts one report, which also empties the slot
// for the next case.
TEST_F(ExtensionPlayer, CommandsReachTheNextReport)
{
    struct Case {
        std::function<void(MediaProvider&)> command;
        const char* answer;
    };
    // Volume travels in the seconds field and is held between 0 and 1, so 1.7 becomes 1. A seek is
    // passed on as given, even when negative.
    const Case cases[] = {
        {[](auto& p) { p.setVolume(-0.2); }, R"({"command":"volume","seconds":0})"},
        {[](auto& p) { p.setVolume(1.7); }, R"({"command":"volume","seconds":1})"},
        {[](auto& p) { p.seek(75); }, R"({"command":"seek","seconds":75})"},
        {[](auto& p) { p.seek(-3); }, R"({"command":"seek","seconds":-3})"},
        {[](auto& p) { p.playPause(); }, R"({"command":"playpause"})"},
        {[](auto& p) { p.nextTrack(); }, R"({"command":"next"})"},
        {[](auto& p) { p.previousTrack(); }, R"({"command":"previous"})"},
    };
    for (const auto& c : cases) {
        c.command(*provider);
        // Shuffle and repeat have no command in the extension. They are called after the real one
        // to show that they do not overwrite what is waiting.
        provider->setShuffle(true);
        provider->setRepeat(RepeatMode::one);
        EXPECT_EQ(parsed(roundTrip(port, post(validReport)).body), parsed(c.answer)) << c.answer;
    }
}

// Without seconds the key is left out of the text, not written as null. Decoding gives nothing
// when the command is missing or when seconds is text instead of a number.
TEST(BrowserCommandJson, RoundTrip)
{
    EXPECT_EQ(BrowserCommand{}.encode(), R"({"command":"none"})");
    EXPECT_EQ(BrowserCommand::decode(R"({"command":"seek","seconds":42.5})"), (BrowserCommand{"seek", 42.5}));
    EXPECT_FALSE(BrowserCommand::decode(R"({"seconds":1})"));
    EXPECT_FALSE(BrowserCommand::decode(R"({"command":"seek","seconds":"1"})"));
}

} // namespace
} // namespace corvalune::app
