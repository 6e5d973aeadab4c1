// The app's configuration and the status it gets back: the listener coming up, the pairing window, the
// identity files on first use, and a damaged phones.json that the daemon reports instead of replacing.

#include "support/PhoneFixture.hpp"

#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <sys/stat.h>

namespace corvalune::test {
namespace {

using TermProtocol::Kind;
using TermProtocol::noSession;

// Drives the daemon as the app does, sending configurations and checking the statuses, files and
// log lines that follow. Each test starts its own daemon through the fixture, and a test that
// needs files in place beforehand writes them before that. Some changes take effect only after the
// first reply, so tests wait with nextStatus() for a status that meets a condition. Two tests go
// on to connect a phone, one to compare certificates and one to pair. The mode helper keeps just
// the permission bits, so results compare directly with values such as 0600.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

struct ConfigTest : PhoneFixture {};

TEST_F(ConfigTest, StatusBeforeAnyConfiguration)
{
    // A failed ASSERT inside a helper only leaves that helper. The macro stops the test here as
    // well, before it uses a daemon that did not start.
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    app->skipped.clear();
    ASSERT_TRUE(app->hello());
    auto frame = app->waitFor(Kind::remoteStatus);
    ASSERT_TRUE(frame);
    auto json = json::parse(frame->payload);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["listening"], false);
    EXPECT_EQ((*json)["phones"], json::Json::array());
    EXPECT_TRUE((*json)["macName"].is_string());
    // Fields without a value are left out of the JSON altogether, not sent as null.
    for (const char* absent : {"port", "error", "pairingSecondsLeft", "tailnet"})
        EXPECT_FALSE(json->contains(absent)) << absent;
}

TEST_F(ConfigTest, ListenerComesUpAfterTheFirstStatusAndMakesTheIdentity)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    // This first answer is taken before the listener is up, so it has no port yet. The port comes
    // with the later status awaited below.
    auto first = configure(true, false, false);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->listening);
    EXPECT_FALSE(first->port);
    auto ready = nextStatus([](const TermProtocol::RemoteStatus& s) { return s.listening; });
    ASSERT_TRUE(ready);
    ASSERT_TRUE(ready->port);
    EXPECT_FALSE(ready->error);
    EXPECT_FALSE(ready->tailnet) << "no bridge without access from anywhere";
    EXPECT_TRUE(daemon->waitForLog("phones: listening on " + std::to_string(*ready->port)));
    // There is no Avahi daemon on this test's bus: the record fails, the listener works.
    EXPECT_TRUE(daemon->waitForLog("phones: could not advertise: "));

    // The folder is open to its owner alone and each file in it is readable and writable by the
    // owner alone, whatever the umask of the test run.
    const auto remote = daemon->supportFolder() / "remote";
    EXPECT_EQ(modeOf(remote), 0700u);
    for (const char* name : {"identity.p12", "identity.pass", "cert.pem", "phones.json"}) {
        EXPECT_TRUE(std::filesystem::exists(remote / name)) << name;
        EXPECT_EQ(modeOf(remote / name), 0600u) << name;
    }
    // No separate key file may stay beside the identity once it has been made.
    EXPECT_FALSE(std::filesystem::exists(remote / "key.pem"));
    EXPECT_EQ(readFileText(remote / "identity.pass").size(), 44u);
    // The pass phrase never reaches the log.
    EXPECT_EQ(daemon->log().find(readFileText(remote / "identity.pass")), std::string::npos);

    // The certificate the phone sees is cert.pem's.
    port = static_cast<std::uint16_t>(*ready->port);
    auto phone = connectPhone();
    FILE* file = std::fopen((remote / "cert.pem").c_str(), "r");
    ASSERT_TRUE(file);
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    ASSERT_TRUE(certificate);
    // The fingerprint is the SHA-256 of the certificate's DER form, so the PEM text must be
    // converted before hashing. Given a null pointer, i2d_X509 allocates the buffer, which the
    // test then frees with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(der, static_cast<std::size_t>(length), digest.data());
    OPENSSL_free(der);
    X509_free(certificate);
    EXPECT_EQ(phone->fingerprint(), digest);
}

TEST_F(ConfigTest, PairingWindowOpensOnceAndKeepsItsDeadline)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto opened = configure(true, true);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->pairingSecondsLeft);
    // The lower bound leaves ten seconds for a slow machine between opening the window and reading
    // the status.
    EXPECT_LE(*opened->pairingSecondsLeft, 120);
    EXPECT_GE(*opened->pairingSecondsLeft, 110);
    // The same configuration again keeps the deadline: the seconds left never go up.
    auto again = configure(true, true);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->pairingSecondsLeft);
    // If 118 seconds were left at first, a window opened anew would report about 120 and fail
    // here.
    EXPECT_LE(*again->pairingSecondsLeft, *opened->pairingSecondsLeft);
    auto closed = configure(true, false);
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->pairingSecondsLeft);
    EXPECT_TRUE(closed->listening) << "the listener is kept";
    // The unchanged port shows that closing the window did not move the listener.
    EXPECT_EQ(closed->port, opened->port);

    // Pairing is asked for together with phone access off, and access off must win.
    auto off = configure(false, true, false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->listening);
    EXPECT_FALSE(off->pairingSecondsLeft) << "no window while phone access is off";
}

TEST_F(ConfigTest, TailnetStatusOnlyWithAccessFromAnywhere)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    // Built by hand so that the same record can be sent twice with one field changed.
    TermProtocol::RemoteConfig config;
    config.enabled = true;
    config.anywhere = true;
    ASSERT_TRUE(app->send(Kind::remoteConfig, noSession, config));
    // The test tree has no bridge program beside the daemon.
    auto missing = nextStatus(
        [](const TermProtocol::RemoteStatus& s) { return s.listening && s.tailnet && s.tailnet->state == "Error"; });
    ASSERT_TRUE(missing) << daemon->log();
    EXPECT_EQ(missing->tailnet->error, "This build of Corvalune has no built-in Tailscale.");
    // Phone access stays enabled, so the tailnet part disappearing can come only from this field.
    config.anywhere = false;
    ASSERT_TRUE(app->send(Kind::remoteConfig, noSession, config));
    EXPECT_TRUE(nextStatus([](const TermProtocol::RemoteStatus& s) { return s.listening && !s.tailnet; }));
}

TEST_F(ConfigTest, HalfWrittenPhonesFileIsKeptAsideReportedAndPairingWorks)
{
    // The text breaks off inside the first phone's id, so it is not valid JSON although it begins
    // with a well-formed installId.
    const std::string damaged = R"({"installId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C9","phones":[{"id":"6BA7)";
    std::filesystem::create_directories(daemonTree().supportFolder() / "remote");
    // Written before the daemon starts, so that it finds the damage on first use. The temporary
    // stream closes at the end of the statement, which puts the bytes on disk in time.
    std::ofstream(phonesJson()) << damaged;
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    // The window is opened in the same step, because the damaged file must be reported without
    // blocking a new pairing.
    auto reported = configure(true, true);
    ASSERT_TRUE(reported);
    ASSERT_TRUE(reported->error);
    EXPECT_NE(reported->error->find("phones.json"), std::string::npos) << *reported->error;
    EXPECT_TRUE(reported->phones.empty());
    ASSERT_TRUE(reported->port);
    port = static_cast<std::uint16_t>(*reported->port);

    auto phone = connectPhone();
    // The exchange has a fixed order: the phone's request brings a commitment, its nonce brings
    // the other side's part, and only then is the app's prompt awaited.
    auto commit = phone->requestPairing("Phone");
    ASSERT_TRUE(commit);
    auto exchange = phone->sendNonce(*commit);
    ASSERT_TRUE(exchange);
    auto prompt = app->waitFor(Kind::pairPrompt);
    ASSERT_TRUE(prompt);
    auto record = TermProtocol::decode<TermProtocol::PairPrompt>(prompt->payload);
    ASSERT_TRUE(record);
    // The decision carries the request id from the prompt, which ties the approval to this phone's
    // request.
    app->send(Kind::pairDecision, noSession, TermProtocol::PairDecision{record->requestId, true});
    auto result = phone->pairResult();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->token) << "the new store saves the phone";
    EXPECT_FALSE(result->reason);
    // The damaged bytes are kept beside, under a name that says so.
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(phonesJson().parent_path())) {
        if (entry.path().filename().string().starts_with("phones.damaged-"))
            kept = readFileText(entry.path()) == damaged;
    }
    EXPECT_TRUE(kept);
}

} // namespace
} // namespace corvalune::test
