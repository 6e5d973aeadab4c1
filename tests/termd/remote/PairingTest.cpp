// The pairing state machine under a fake clock: the order of its checks, every reply, the rate limit,
// the window and the time-outs, without a network.

#include "termd/remote/Pairing.hpp"
#include "termd/remote/Crypto.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace corvalune::termd {
namespace {

using namespace std::chrono_literals;
using Action = Pairing::Step::Action;
using TermProtocol::Kind;

// Both sources that Pairing depends on, time and randomness, are lambdas over the fields below, so
// a test moves the clock or changes the random bytes by assigning to a field. ask and nonce play
// the phone's two messages in their required order: the request is answered by a commit, then the
// nonce by a reveal and a prompt for the owner.
struct PairingTest : ::testing::Test {
    Pairing::TimePoint now = Pairing::TimePoint(1000h);
    bool randomWorks = true;
    std::uint8_t fill = 0x55;
    // The lambdas capture this and read the fields at each call. The fields they use are declared
    // above pairing, so they are already initialized when its constructor runs.
    Pairing pairing{[this] { return now; },
                    [this](std::span<std::uint8_t> out) {
                        if (!randomWorks) return false;
                        std::fill(out.begin(), out.end(), fill);
                        return true;
                    }};
    Bytes fingerprint = Bytes(32, 0x01);

    static Bytes request(const std::string& json) { return TermProtocol::bytesOf(json); }
    // The identity is taken as present here; only the app's presence and the JSON vary. The
    // default JSON passes the decoding checks, so a refusal comes from the window, the app, the
    // rate limit or another pairing.
    Pairing::Step ask(Pairing::Connection c, bool hasApp = true, const std::string& json = R"({"phoneName":"Ann"})")
    {
        return pairing.requestPairing(c, request(json), true, hasApp);
    }
    // Sends bytes of any length, so a test can go below the accepted size: 15 bytes are dropped,
    // 16 and 32 are taken.
    Pairing::Step nonce(Pairing::Connection c, const Bytes& phoneNonce, bool hasApp = true)
    {
        return pairing.receiveNonce(c, request(R"({"nonce":")" + json::base64Encode(phoneNonce) + "\"}"), &fingerprint,
                                    hasApp);
    }
};

TEST_F(PairingTest, FullExchangeCommitsRevealsAndPromptsWithTheCode)
{
    pairing.openWindow();
    auto commit = ask(1);
    ASSERT_EQ(commit.action, Action::send);
    ASSERT_EQ(commit.toPhone.size(), 1u);
    EXPECT_EQ(commit.toPhone[0].kind, Kind::pairCommit);
    EXPECT_EQ(commit.toPhone[0].session, TermProtocol::noSession);
    auto commitRecord = TermProtocol::decode<TermProtocol::PairCommit>(commit.toPhone[0].payload);
    ASSERT_TRUE(commitRecord);
    // The fixture's random source fills with 0x55, so the nonce that Pairing draws is known here
    // in advance.
    const Bytes macNonce(32, 0x55);
    // A SHA-256 hash has 32 bytes; base64 writes each started group of 3 as 4 characters, so 11
    // groups give 44.
    EXPECT_EQ(commitRecord->commit.size(), 44u);
    EXPECT_EQ(commitRecord->commit, json::base64Encode(Crypto::sha256(macNonce)));
    // The code depends on both nonces, so there is nothing to show the owner until the phone has
    // sent its own.
    EXPECT_FALSE(commit.prompt);

    const Bytes phoneNonce(16, 0xAA);
    auto reveal = nonce(1, phoneNonce);
    ASSERT_EQ(reveal.action, Action::send);
    ASSERT_EQ(reveal.toPhone.size(), 1u);
    EXPECT_EQ(reveal.toPhone[0].kind, Kind::pairReveal);
    auto revealed = TermProtocol::decode<TermProtocol::PairNonce>(reveal.toPhone[0].payload);
    ASSERT_TRUE(revealed);
    // The revealed nonce must be the one whose hash was committed, or the phone could not match
    // the two.
    EXPECT_EQ(revealed->nonce, json::base64Encode(macNonce));
    ASSERT_TRUE(reveal.prompt);
    EXPECT_EQ(reveal.prompt->phoneName, "Ann");
    EXPECT_EQ(reveal.prompt->code, TermProtocol::pairingCode(fingerprint, phoneNonce, macNonce));
    // A good nonce moves the connection from committed to pending; it is not in both states at
    // once.
    EXPECT_TRUE(pairing.isPending(1));
    EXPECT_FALSE(pairing.isCommitted(1));

    auto entry = pairing.takePending(reveal.prompt->requestId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->connection, 1u);
    EXPECT_EQ(entry->name, "Ann");
    EXPECT_FALSE(pairing.takePending(reveal.prompt->requestId)) << "a request is decided once";
}

// Rows where two checks fail at once pin the order: with the window closed and no app the reply is
// windowClosed, and a request carrying a nonce gets updateApp even when the window is closed.
TEST_F(PairingTest, RequestChecksInOrder)
{
    struct Row {
        const char* what;
        bool window;
        bool identity;
        bool app;
        bool random;
        std::string json;
        Action action;
        std::string_view reason;
    };
    const std::vector<Row> rows = {
        {"not JSON", true, true, true, true, "nope", Action::drop, ""},
        {"no phone name", true, true, true, true, "{}", Action::drop, ""},
        {"no identity", true, false, true, true, R"({"phoneName":"A"})", Action::drop, ""},
        {"nonce of an older phone app, window open", true, true, true, true, R"({"phoneName":"A","nonce":"AA=="})",
         Action::reply, Pairing::Reason::updateApp},
        {"nonce of an older phone app, window closed", false, true, true, true, R"({"phoneName":"A","nonce":"AA=="})",
         Action::reply, Pairing::Reason::updateApp},
        {"window closed", false, true, true, true, R"({"phoneName":"A"})", Action::reply,
         Pairing::Reason::windowClosed},
        {"window closed and no app", false, true, false, true, R"({"phoneName":"A"})", Action::reply,
         Pairing::Reason::windowClosed},
        {"no app", true, true, false, true, R"({"phoneName":"A"})", Action::reply, Pairing::Reason::noApp},
        {"no randomness", true, true, true, false, R"({"phoneName":"A"})", Action::reply, Pairing::Reason::noNonce},
        {"accepted", true, true, true, true, R"({"phoneName":"A"})", Action::send, ""},
    };
    for (const auto& row : rows) {
        // A new Pairing for each row keeps a commit or a counted request of one row from changing
        // the answer of the next.
        Pairing fresh([this] { return now; },
                      [&](std::span<std::uint8_t> out) {
                          // The bytes are written even when the source reports failure, so the
                          // noNonce row shows that the returned flag decides, not the content of
                          // the buffer.
                          std::fill(out.begin(), out.end(), 7);
                          return row.random;
                      });
        if (row.window) fresh.openWindow();
        auto step = fresh.requestPairing(9, request(row.json), row.identity, row.app);
        EXPECT_EQ(step.action, row.action) << row.what;
        EXPECT_EQ(step.reason, row.reason) << row.what;
        // Only an accepted request leaves a commit behind; a drop or a reply leaves the connection
        // without one.
        EXPECT_EQ(fresh.isCommitted(9), row.action == Action::send) << row.what;
    }
}

TEST_F(PairingTest, SecondRequestOnACommittedConnectionDrops)
{
    pairing.openWindow();
    ASSERT_EQ(ask(1).action, Action::send);
    // A repeat on the same connection is dropped without a reply, while another connection is told
    // busy.
    EXPECT_EQ(ask(1).action, Action::drop);
}

TEST_F(PairingTest, OnePairingAtATime)
{
    pairing.openWindow();
    ASSERT_EQ(ask(1).action, Action::send);
    auto second = ask(2);
    EXPECT_EQ(second.action, Action::reply);
    EXPECT_EQ(second.reason, Pairing::Reason::busy);
    // Still busy while the first waits for the owner.
    ASSERT_EQ(nonce(1, Bytes(32, 1)).action, Action::send);
    EXPECT_EQ(ask(2).reason, Pairing::Reason::busy);
    // Free again once the first connection is gone.
    pairing.forget(1);
    EXPECT_EQ(ask(2).action, Action::send);
}

TEST_F(PairingTest, FiveAcceptedRequestsAMinuteThenTooMany)
{
    pairing.openWindow();
    // A request refused by an earlier check is not counted.
    EXPECT_EQ(ask(100, false).reason, Pairing::Reason::noApp);
    for (Pairing::Connection c = 1; c <= 5; ++c) {
        ASSERT_EQ(ask(c).action, Action::send) << c;
        // Frees the single pairing slot, or the next request would be refused as busy. It does not
        // give back the counted request: the sixth is still refused.
        pairing.forget(c);
        // The accepted requests fall at 0, 1, 2, 3 and 4 s, and the loop ends at 5 s.
        now += 1s;
    }
    auto sixth = ask(6);
    EXPECT_EQ(sixth.action, Action::reply);
    EXPECT_EQ(sixth.reason, Pairing::Reason::tooMany);
    // The first request leaves the minute 60 s after it was made (the window is 120 s, so still open).
    now += 55s;
    // At 5 + 55 = 60 s the request made at 0 s no longer counts and four remain, so one more fits.
    // The refused sixth was not counted, or there would still be five.
    EXPECT_EQ(ask(7).action, Action::send);
}

TEST_F(PairingTest, WindowIsCheckedOnlyAtTheRequest)
{
    pairing.openWindow();
    ASSERT_EQ(ask(1).action, Action::send);
    // Closing the window stops new requests but keeps a commit already made, so the exchange under
    // way can finish.
    pairing.closeWindow();
    EXPECT_EQ(nonce(1, Bytes(32, 3)).action, Action::send);
}

TEST_F(PairingTest, NonceStepsThatDrop)
{
    pairing.openWindow();
    EXPECT_EQ(nonce(1, Bytes(32, 1)).action, Action::drop) << "no commit";

    ASSERT_EQ(ask(1).action, Action::send);
    EXPECT_EQ(nonce(1, Bytes(15, 1)).action, Action::drop) << "15 bytes";
    // The same 32 bytes would be accepted after a commit; the phone has to ask again first.
    EXPECT_EQ(nonce(1, Bytes(32, 1)).action, Action::drop) << "the commit is gone after a failed nonce";

    // A missing key, characters outside base64, and a nonce written without its padding.
    const std::vector<std::string> payloads = {"{}", R"({"nonce":"not base64!"})",
                                               R"({"nonce":"AAAAAAAAAAAAAAAAAAAAAA"})"};
    Pairing::Connection c = 10;
    for (const auto& payload : payloads) {
        pairing.forget(c - 1);
        ASSERT_EQ(ask(c).action, Action::send) << payload;
        EXPECT_EQ(pairing.receiveNonce(c, request(payload), &fingerprint, true).action, Action::drop) << payload;
        ++c;
    }
    pairing.forget(c - 1);
    // This is the fifth accepted request in this test and the clock has not moved, so the limit of
    // five a minute is now used up. A further case here must first advance now.
    ASSERT_EQ(ask(c).action, Action::send);
    EXPECT_EQ(
        pairing.receiveNonce(c, request(R"({"nonce":")" + json::base64Encode(Bytes(16, 1)) + "\"}"), nullptr, true)
            .action,
        Action::drop)
        << "no identity";
}

TEST_F(PairingTest, NonceWithoutAnAppRepliesAndForgetsTheCommit)
{
    pairing.openWindow();
    ASSERT_EQ(ask(1).action, Action::send);
    // The app can go away between the two messages, so its presence is checked again at the nonce.
    auto step = nonce(1, Bytes(16, 2), false);
    EXPECT_EQ(step.action, Action::reply);
    EXPECT_EQ(step.reason, Pairing::Reason::noApp);
    EXPECT_FALSE(pairing.isCommitted(1));
    EXPECT_FALSE(pairing.isPending(1));
}

TEST_F(PairingTest, SecondsLeftRoundsUp)
{
    EXPECT_FALSE(pairing.secondsLeft());
    pairing.openWindow();
    EXPECT_EQ(pairing.secondsLeft(), 120);
    // 120 - 0.99 = 119.01 s, which rounds up to 120.
    now += 990ms; // 119.01 s left
    EXPECT_EQ(pairing.secondsLeft(), 120);
    // 0.99 + 118.81 = 119.8 s have passed. Rounding up shows 1, so an open window does not show 0.
    now += 118810ms; // 0.2 s left
    EXPECT_EQ(pairing.secondsLeft(), 1);
    EXPECT_TRUE(pairing.windowOpen());
    // Exactly 120 s have passed: the window is already closed at its end time.
    now += 200ms;
    EXPECT_FALSE(pairing.windowOpen());
    EXPECT_FALSE(pairing.secondsLeft());
}

TEST_F(PairingTest, PendingExpiresAfterSixtySeconds)
{
    pairing.openWindow();
    ASSERT_EQ(ask(4).action, Action::send);
    ASSERT_EQ(nonce(4, Bytes(16, 9)).action, Action::send);
    // A request aged exactly 60 s is still kept; it expires only once it is older, here by 1 ms.
    now += 60s;
    EXPECT_TRUE(pairing.expire().empty());
    now += 1ms;
    // expire removes the old requests and returns their connections, so the caller can still act
    // on them.
    EXPECT_EQ(pairing.expire(), std::vector<Pairing::Connection>{4});
    EXPECT_FALSE(pairing.isPending(4));
}

TEST_F(PairingTest, TakeAllPendingEmptiesTheWaitingRequests)
{
    pairing.openWindow();
    ASSERT_EQ(ask(3).action, Action::send);
    ASSERT_EQ(nonce(3, Bytes(16, 9)).action, Action::send);
    EXPECT_EQ(pairing.takeAllPending(), std::vector<Pairing::Connection>{3});
    EXPECT_TRUE(pairing.pending.empty());
}

// Fixed inputs pin the result, so a change of the hash input or its order shows up here. The
// second vector begins with zeros: the code is a string of six digits and must not lose them as a
// number would.
TEST(PairingCode, KnownVectors)
{
    Bytes fingerprint(32);
    for (std::size_t i = 0; i < 32; ++i) fingerprint[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(TermProtocol::pairingCode(fingerprint, Bytes(16, 0xAA), Bytes(32, 0x55)), "720338");
    EXPECT_EQ(TermProtocol::pairingCode(fingerprint, Bytes(16, 0x14), Bytes(32, 0x55)), "003035");
    EXPECT_EQ(json::base64Encode(Crypto::sha256(Bytes(32, 0x55))), "hBJtDdhQGZvikCGq267mjLkZkEexy37JiU3bHjVieDw=");
}

} // namespace
} // namespace corvalune::termd
