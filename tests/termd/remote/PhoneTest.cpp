// A phone against the real daemon: pairing end to end with the code the phone works out itself, token
// authentication, a tab used from the phone, revoking, and the rules for connections that have not
// authenticated.

#include "support/PhoneFixture.hpp"
#include "support/phone/PhoneEcho.hpp"

#include <openssl/sha.h>

#include <sys/stat.h>

namespace corvalune::test {
namespace {

using TermProtocol::Frame;
using TermProtocol::Kind;
using TermProtocol::noSession;

std::string sha256Base64(const Bytes& bytes)
{
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(bytes.data(), bytes.size(), digest.data());
    return json::base64Encode(digest);
}

struct PhoneTest : PhoneFixture {
    void SetUp() override
    {
        startDaemon();
        if (HasFatalFailure()) return;
        enablePairing();
    }
};

// The phone's own code against values worked out apart, one of them with leading zeros.
TEST(PhonePairingCode, KnownVectors)
{
    Bytes fingerprint(32);
    for (std::size_t i = 0; i < fingerprint.size(); ++i) fingerprint[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(PhoneClient::pairingCode(fingerprint, Bytes(16, 0xAA), Bytes(32, 0x55)), "720338");
    EXPECT_EQ(PhoneClient::pairingCode(fingerprint, Bytes(16, 0x14), Bytes(32, 0x55)), "003035");
    // The nonces in the other order give another code.
    EXPECT_EQ(PhoneClient::pairingCode(fingerprint, Bytes(32, 0x55), Bytes(16, 0xAA)), "526239");
}

TEST_F(PhoneTest, PairsReconnectsWithItsTokenAndTypesIntoATab)
{
    // Pairing: commit, nonce, reveal; the prompt's code equals the one the phone worked out from the
    // certificate it saw.
    auto phone = connectPhone();
    EXPECT_EQ(phone->negotiatedVersion(), "TLSv1.3");
    EXPECT_NE(phone->certificateSubject().find("CN=Corvalune"), std::string::npos);
    auto commit = phone->requestPairing("  Test\tPhone\n");
    ASSERT_TRUE(commit) << daemon->log();
    EXPECT_EQ(commit->size(), 44u);
    auto exchange = phone->sendNonce(*commit);
    ASSERT_TRUE(exchange);
    EXPECT_TRUE(exchange->commitMatches);
    auto promptFrame = app->waitFor(Kind::pairPrompt);
    ASSERT_TRUE(promptFrame);
    auto prompt = TermProtocol::decode<TermProtocol::PairPrompt>(promptFrame->payload);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->code, exchange->code);
    EXPECT_EQ(prompt->code.size(), 6u);
    EXPECT_EQ(prompt->phoneName, "Test Phone");
    EXPECT_TRUE(daemon->waitForLog("phones: pairing request waiting for the owner"));

    app->send(Kind::pairDecision, noSession, TermProtocol::PairDecision{prompt->requestId, true});
    auto result = phone->pairResult();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->token);
    ASSERT_TRUE(result->phoneId);
    EXPECT_FALSE(result->reason);
    EXPECT_FALSE(result->tailnet);
    auto token = json::base64Decode(*result->token);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
    EXPECT_TRUE(daemon->waitForLog("phones: paired a phone"));

    // The app sees the phone connected and the window closed.
    auto status = nextStatus([&](const TermProtocol::RemoteStatus& s) { return !s.phones.empty(); });
    ASSERT_TRUE(status);
    ASSERT_EQ(status->phones.size(), 1u);
    EXPECT_EQ(status->phones[0].id, *result->phoneId);
    EXPECT_EQ(status->phones[0].name, "Test Phone");
    EXPECT_TRUE(status->phones[0].connected);
    EXPECT_FALSE(status->pairingSecondsLeft);

    // phones.json holds the hash, never the token.
    const std::string stored = readFileText(phonesJson());
    EXPECT_EQ(stored.find(*result->token), std::string::npos);
    EXPECT_NE(stored.find(sha256Base64(*token)), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(phonesJson().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The paired connection speaks the app's protocol: hello gets welcome and no remoteStatus.
    ASSERT_TRUE(phone->send(Frame(Kind::hello, noSession, TermProtocol::encode(TermProtocol::Hello{}))));
    auto welcome = phone->receive();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->kind, Kind::welcome);
    phone->drop();
    auto left =
        nextStatus([&](const TermProtocol::RemoteStatus& s) { return !s.phones.empty() && !s.phones[0].connected; });
    EXPECT_TRUE(left) << "a paired phone leaving is published";

    // A later connection authenticates with the token.
    auto again = connectPhone();
    auto authenticated = again->authenticate(*result->token);
    ASSERT_TRUE(authenticated);
    EXPECT_EQ(authenticated->phoneId, result->phoneId);
    EXPECT_FALSE(authenticated->token);
    EXPECT_FALSE(authenticated->reason);
    EXPECT_TRUE(daemon->waitForLog("phones: a paired phone connected"));
    EXPECT_TRUE(
        nextStatus([&](const TermProtocol::RemoteStatus& s) { return !s.phones.empty() && s.phones[0].connected; }));

    // The app opens a tab; the phone attaches, types, and sees the echo.
    const Uuid tab = newSession();
    ASSERT_TRUE(app->create(tab, *daemon));
    ASSERT_TRUE(again->send(TermProtocol::makeFrame(Kind::attach, tab, TermProtocol::Size{100, 30})));
    ASSERT_TRUE(again->receiveKind(Kind::replayDone));
    EXPECT_TRUE(typeAndAwaitEcho(*again, tab, "echo from-the-$((6*7))-phone\n", "from-the-42-phone"));
}

TEST_F(PhoneTest, RefusalAndAWrongCodeTellThePhoneNo)
{
    // The owner answers no, or types a code that is not the one the phone shows: the app then says no.
    for (bool typesWrongCode : {false, true}) {
        auto phone = connectPhone();
        auto commit = phone->requestPairing("Phone");
        ASSERT_TRUE(commit) << (phone->lastFrame() ? phone->lastFrame()->payloadText() : "");
        auto exchange = phone->sendNonce(*commit);
        ASSERT_TRUE(exchange);
        auto promptFrame = app->waitFor(Kind::pairPrompt);
        ASSERT_TRUE(promptFrame);
        auto prompt = TermProtocol::decode<TermProtocol::PairPrompt>(promptFrame->payload);
        ASSERT_TRUE(prompt);
        // The app allows only when the owner accepts and the typed code matches the prompt's.
        std::string typed = exchange->code;
        if (typesWrongCode) typed[0] = typed[0] == '9' ? '0' : static_cast<char>(typed[0] + 1);
        const bool ownerAccepts = typesWrongCode;
        const bool allow = ownerAccepts && typed == prompt->code;
        app->send(Kind::pairDecision, noSession, TermProtocol::PairDecision{prompt->requestId, allow});
        auto result = phone->pairResult();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->reason, "The computer said no");
        EXPECT_FALSE(result->token);
        // The connection is still open right after the answer.
        EXPECT_FALSE(phone->receive(300ms));
        EXPECT_FALSE(phone->isClosed());
        // A decision for a request that is over changes nothing.
        app->send(Kind::pairDecision, noSession, TermProtocol::PairDecision{prompt->requestId, true});
        EXPECT_FALSE(phone->receive(300ms));
    }
    EXPECT_EQ(readFileText(phonesJson()).find("\"name\""), std::string::npos) << "no phone was stored";
}

TEST_F(PhoneTest, RequestsWhileTheWindowIsClosed)
{
    auto paired = pair("First");
    ASSERT_TRUE(paired);
    // A successful pairing closes the window.
    auto second = connectPhone();
    ASSERT_FALSE(second->requestPairing("Second"));
    ASSERT_TRUE(second->lastFrame());
    auto reply = TermProtocol::decode<TermProtocol::PairResult>(second->lastFrame()->payload);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->reason,
              "On your computer, click Pair a Phone in Corvalune Settings \u2192 Terminal, then try again");

    // A request with a nonce is from an older phone app, window or not.
    ASSERT_TRUE(configure(true, false));
    ASSERT_TRUE(configure(true, true));
    auto old = connectPhone();
    ASSERT_TRUE(
        old->send(Frame(Kind::pairRequest, noSession, TermProtocol::bytesOf(R"({"phoneName":"Old","nonce":"AAAA"})"))));
    auto oldReply = old->pairResult();
    ASSERT_TRUE(oldReply);
    EXPECT_EQ(oldReply->reason, "Update the Corvalune app on this phone to pair");
}

TEST_F(PhoneTest, FramesBeforeAuthenticationCloseTheConnectionWithoutAReply)
{
    const std::vector<std::pair<const char*, Bytes>> messages = {
        {"attach", Frame(Kind::attach, newSession(), {}).body()},
        {"hello", Frame(Kind::hello, noSession, TermProtocol::bytesOf("{}")).body()},
        {"list", Frame(Kind::list, noSession, {}).body()},
        {"remoteConfig", Frame(Kind::remoteConfig, noSession, TermProtocol::bytesOf(R"({"enabled":false})")).body()},
        {"too short", Bytes{4, 0, 0}},
        {"unknown kind", Bytes(17, 0xEE)},
        {"malformed auth", Frame(Kind::auth, noSession, TermProtocol::bytesOf("{")).body()},
        {"pairNonce without a commit",
         Frame(Kind::pairNonce, noSession, TermProtocol::bytesOf(R"({"nonce":"AAAAAAAAAAAAAAAAAAAAAA=="})")).body()},
    };
    for (const auto& [what, message] : messages) {
        auto phone = connectPhone();
        ASSERT_TRUE(phone->sendMessage(message)) << what;
        int frames = -1;
        EXPECT_TRUE(phone->waitClosed(5s, &frames)) << what;
        if (std::string(what) == "malformed auth") {
            EXPECT_EQ(frames, 1) << what << ": a failed auth is answered, then closed";
        } else {
            EXPECT_EQ(frames, 0) << what;
        }
    }
    // The listener still serves.
    EXPECT_TRUE(pair());
}

TEST_F(PhoneTest, TokenFailuresAreAnsweredAlikeAndClosed)
{
    auto paired = pair();
    ASSERT_TRUE(paired);
    const std::vector<std::pair<const char*, std::string>> tokens = {
        {"unknown", json::base64Encode(Bytes(32, 7))},
        {"trailing newline", paired->token + "\n"},
        {"no padding", paired->token.substr(0, paired->token.size() - 1)},
        {"31 bytes", json::base64Encode(Bytes(31, 7))},
        {"33 bytes", json::base64Encode(Bytes(33, 7))},
    };
    for (const auto& [what, token] : tokens) {
        auto phone = connectPhone();
        auto result = phone->authenticate(token);
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->reason, "This phone is not paired with this computer") << what;
        EXPECT_FALSE(result->phoneId) << what;
        EXPECT_TRUE(phone->waitClosed(5s)) << what;
    }
}

TEST_F(PhoneTest, AppOnlyKindsAndMalformedMessagesAreIgnoredAfterAuthentication)
{
    auto paired = pair();
    ASSERT_TRUE(paired);
    auto& phone = *paired->phone;
    const std::vector<Frame> ignored = {
        Frame(Kind::remoteConfig, noSession, TermProtocol::bytesOf(R"({"enabled":false})")),
        TermProtocol::makeFrame(Kind::revoke, noSession, TermProtocol::Revoke{paired->phoneId}),
        TermProtocol::makeFrame(Kind::pairDecision, noSession, TermProtocol::PairDecision{Uuid::random(), true}),
        Frame(Kind::tailnetSignOut, noSession, {}),
        Frame(Kind::closeAll, noSession, {}),
    };
    // Drain the status of the pairing first, so that any new status would stand out.
    ASSERT_TRUE(nextStatus([&](const TermProtocol::RemoteStatus& s) { return !s.phones.empty(); }));
    for (const auto& frame : ignored) ASSERT_TRUE(phone.send(frame));
    ASSERT_TRUE(phone.sendMessage(Bytes{1, 2, 3}));
    ASSERT_TRUE(phone.send(Frame(Kind::list, noSession, {})));
    auto sessions = phone.receive();
    ASSERT_TRUE(sessions);
    EXPECT_EQ(sessions->kind, Kind::sessions);
    EXPECT_TRUE(app->silentFor(500ms)) << "the app sees no change";
    EXPECT_TRUE(daemon->running());
    // Still listening and still paired.
    auto status = configure(true, false);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->port, port);
    ASSERT_EQ(status->phones.size(), 1u);
    EXPECT_TRUE(status->phones[0].connected);
}

TEST_F(PhoneTest, MessagesUpToOneMebibyteOnly)
{
    auto paired = pair();
    ASSERT_TRUE(paired);
    auto& phone = *paired->phone;
    // Exactly 1 MiB: an input frame for a tab that does not exist, ignored.
    ASSERT_TRUE(phone.send(Frame(Kind::input, newSession(), Bytes(1'048'576 - TermProtocol::headerSize, 'x'))));
    ASSERT_TRUE(phone.send(Frame(Kind::list, noSession, {})));
    auto reply = phone.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Kind::sessions);
    // One byte more ends the connection.
    phone.sendMessage(Frame(Kind::input, newSession(), Bytes(1'048'577 - TermProtocol::headerSize, 'x')).body());
    EXPECT_TRUE(phone.waitClosed(5s));
    EXPECT_TRUE(
        nextStatus([&](const TermProtocol::RemoteStatus& s) { return !s.phones.empty() && !s.phones[0].connected; }));
}

TEST_F(PhoneTest, PhoneThatStopsReadingIsDroppedWhileTheAppKeepsGoing)
{
    auto paired = pair();
    ASSERT_TRUE(paired);
    // 64 MiB of output once a line arrives: far more than the 32 MiB a phone may have in flight.
    const auto data = daemon->home() / "flood.txt";
    {
        std::ofstream out(data, std::ios::binary);
        const std::string line = std::string(79, 'z') + "\n";
        for (int i = 0; i < 64 * 1024 * 1024 / 80; ++i) out << line;
    }
    const auto script = daemon->home() / "flood.sh";
    std::ofstream(script) << "#!/bin/sh\nstty -opost -echo\necho READY\nread go\ncat '" << data.string()
                          << "'\necho END-OF-FLOOD\nsleep 60\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const Uuid tab = newSession();
    ASSERT_TRUE(app->create(tab, *daemon, 80, 24, script.string()));
    ASSERT_TRUE(paired->phone->send(TermProtocol::makeFrame(Kind::attach, tab, TermProtocol::Size{80, 24})));
    ASSERT_TRUE(paired->phone->receiveKind(Kind::replayDone));
    // The phone stops reading from here on; the app starts the flood once the shell waits for it, and reads
    // it all.
    ASSERT_TRUE(app->waitForOutput(tab, "READY", 20s));
    ASSERT_TRUE(app->send(Frame(Kind::input, tab, TermProtocol::bytesOf("go\n"))));
    EXPECT_TRUE(app->waitForOutput(tab, "END-OF-FLOOD", 120s));
    EXPECT_TRUE(daemon->waitForLog(
        "phone " + paired->phoneId.string() + ": phones: a phone is not keeping up; dropping it", 10s))
        << daemon->log();
    app->outputOf(tab).clear();
    auto status = configure(true, false);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->phones.size(), 1u);
    EXPECT_FALSE(status->phones[0].connected);
    EXPECT_TRUE(paired->phone->waitClosed(10s));
}

TEST_F(PhoneTest, PhoneAsksTheAppToOpenATab)
{
    auto paired = pair();
    ASSERT_TRUE(paired);
    auto& phone = *paired->phone;
    const Uuid tab = newSession();
    TermProtocol::CreateRequest request;
    request.executable = "/bin/sh";
    request.argv0 = "sh";
    request.size = {80, 24};
    ASSERT_TRUE(phone.send(TermProtocol::makeFrame(Kind::create, tab, request)));
    auto open = app->waitFor(Kind::openTab, tab);
    ASSERT_TRUE(open) << "the app is asked to start the shell";
    // The same tab again within 10 s is refused with exited.
    ASSERT_TRUE(phone.send(TermProtocol::makeFrame(Kind::create, tab, request)));
    auto refused = phone.receiveKind(Kind::exited);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->session, tab);
    // The app starts it; the phone, an authorized peer other than the creator, gets the new list.
    ASSERT_TRUE(app->create(tab, *daemon));
    EXPECT_TRUE(phone.receiveKind(Kind::sessions));
}

TEST_F(PhoneTest, OnlyTls13IsAccepted)
{
    PhoneClient::Options options;
    options.tls12Only = true;
    PhoneClient old(port, options);
    ASSERT_TRUE(old.connectTcp());
    EXPECT_FALSE(old.handshake());
    EXPECT_NE(old.error().find("TLS"), std::string::npos) << old.error();
    auto current = connectPhone();
    EXPECT_EQ(current->negotiatedVersion(), "TLSv1.3");
}

TEST_F(PhoneTest, RevokingClosesThePhoneAndRefusesItsToken)
{
    auto paired = pair();
    ASSERT_TRUE(paired);
    ASSERT_TRUE(nextStatus([&](const TermProtocol::RemoteStatus& s) { return s.phones.size() == 1; }));
    app->send(Kind::revoke, noSession, TermProtocol::Revoke{paired->phoneId});
    EXPECT_TRUE(paired->phone->waitClosed(5s));
    EXPECT_TRUE(nextStatus([&](const TermProtocol::RemoteStatus& s) { return s.phones.empty(); }));
    EXPECT_EQ(readFileText(phonesJson()).find(paired->phoneId.string()), std::string::npos);

    auto again = connectPhone();
    auto result = again->authenticate(paired->token);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->reason, "This phone is not paired with this computer");
    EXPECT_TRUE(again->waitClosed(5s));
}

TEST_F(PhoneTest, SwitchingOffTellsAWaitingPhoneAndClosesEveryConnection)
{
    auto waiting = connectPhone();
    auto commit = waiting->requestPairing("Waiting");
    ASSERT_TRUE(commit);
    ASSERT_TRUE(waiting->sendNonce(*commit));
    ASSERT_TRUE(app->waitFor(Kind::pairPrompt));
    auto idle = connectPhone();

    auto status = configure(false, false, false);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->listening);
    EXPECT_FALSE(status->pairingSecondsLeft);
    auto result = waiting->pairResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->reason, "Phone access was turned off");
    EXPECT_TRUE(waiting->waitClosed(5s));
    EXPECT_EQ(waiting->closeCode(), 1000);
    EXPECT_TRUE(idle->waitClosed(5s));
    PhoneClient refused(port);
    EXPECT_FALSE(refused.connect());
}

TEST_F(PhoneTest, AnotherPhoneWaitsItsTurn)
{
    auto first = connectPhone();
    ASSERT_TRUE(first->requestPairing("First"));
    auto second = connectPhone();
    ASSERT_FALSE(second->requestPairing("Second"));
    ASSERT_TRUE(second->lastFrame());
    auto reply = TermProtocol::decode<TermProtocol::PairResult>(second->lastFrame()->payload);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->reason, "Another phone is pairing; try again in a minute");
}

TEST_F(PhoneTest, UnauthenticatedConnectionsPerHostAndInAll)
{
    // Two open from one host; a third from it is closed at once, before TLS.
    auto a = std::make_unique<PhoneClient>(port, PhoneClient::Options{.sourceAddress = "127.0.0.2"});
    auto b = std::make_unique<PhoneClient>(port, PhoneClient::Options{.sourceAddress = "127.0.0.2"});
    ASSERT_TRUE(a->connect());
    ASSERT_TRUE(b->connect());
    PhoneClient third(port, PhoneClient::Options{.sourceAddress = "127.0.0.2"});
    ASSERT_TRUE(third.connectTcp());
    EXPECT_FALSE(third.handshake());
    // Another host still gets in.
    PhoneClient other(port, PhoneClient::Options{.sourceAddress = "127.0.0.3"});
    EXPECT_TRUE(other.connect()) << other.error();
    a.reset();
    b.reset();
}

TEST_F(PhoneTest, NinthUnauthenticatedConnectionReplacesTheOldestThatIsNotWaiting)
{
    // The oldest waits for the owner's decision, so the next oldest goes.
    auto waiting = std::make_unique<PhoneClient>(port, PhoneClient::Options{.sourceAddress = "127.0.0.10"});
    ASSERT_TRUE(waiting->connect());
    auto commit = waiting->requestPairing("Waiting");
    ASSERT_TRUE(commit);
    ASSERT_TRUE(waiting->sendNonce(*commit));
    ASSERT_TRUE(app->waitFor(Kind::pairPrompt));
    std::vector<std::unique_ptr<PhoneClient>> open;
    for (int i = 0; i < 7; ++i) {
        PhoneClient::Options options{.sourceAddress = "127.0.0." + std::to_string(11 + i / 2)};
        open.push_back(std::make_unique<PhoneClient>(port, options));
        ASSERT_TRUE(open.back()->connect()) << i;
    }
    PhoneClient ninth(port, PhoneClient::Options{.sourceAddress = "127.0.0.20"});
    ASSERT_TRUE(ninth.connect()) << ninth.error();
    EXPECT_TRUE(open.front()->waitClosed(5s)) << "the oldest that is not waiting is closed";
    for (std::size_t i = 1; i < open.size(); ++i) EXPECT_FALSE(open[i]->waitClosed(100ms)) << i;
    EXPECT_FALSE(waiting->waitClosed(100ms));
}

// The daemon's clock stands still and moves on only when the test steps it, `step` seconds at a time.
struct PhoneClockTest : PhoneFixture {
    static constexpr int step = 4;
    void SetUp() override
    {
        daemonTree().daemonEnvironment.push_back("CORVALUNE_TEST_CLOCK_STEP=" + std::to_string(step));
        startDaemon();
        if (HasFatalFailure()) return;
        enablePairing();
    }
};

TEST_F(PhoneClockTest, SilentConnectionIsClosedAfterEightSeconds)
{
    // With the window closed no periodic status comes, so the app's silence below means something.
    ASSERT_TRUE(configure(true, false));
    auto silent = connectPhone();
    for (int seconds = step; seconds <= 8; seconds += step) {
        ASSERT_TRUE(daemon->stepClock());
        EXPECT_TRUE(silent->answersPing()) << "still open at " << seconds << " s";
    }
    ASSERT_TRUE(daemon->stepClock());
    int frames = -1;
    EXPECT_TRUE(silent->waitClosed(10s, &frames)) << "closed past 8 s";
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(app->silentFor(200ms)) << "an unauthenticated phone leaving publishes nothing";
}

TEST_F(PhoneClockTest, WaitingRequestOutlivesEightSecondsAndTimesOutAfterSixty)
{
    auto phone = connectPhone();
    auto commit = phone->requestPairing("Slow owner");
    ASSERT_TRUE(commit);
    ASSERT_TRUE(phone->sendNonce(*commit));
    ASSERT_TRUE(app->waitFor(Kind::pairPrompt));
    // Well past the 8 s limit, and up to 60 s, the request still waits.
    for (int seconds = step; seconds <= 60; seconds += step) {
        ASSERT_TRUE(daemon->stepClock());
        ASSERT_TRUE(phone->answersPing()) << "still waiting at " << seconds << " s";
    }
    ASSERT_TRUE(daemon->stepClock());
    auto result = phone->pairResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->reason, "The request timed out");
    EXPECT_TRUE(phone->waitClosed(3s)) << "closed by the same tick";
}

} // namespace
} // namespace corvalune::test
