// A phone store that no longer decodes: the daemon keeps it beside, starts a new one, tells the app once
// why the phones are gone, and a phone then pairs and keeps working across a restart.

#include "support/PhoneFixture.hpp"

#include "platform/DamagedFile.hpp"

namespace corvalune::test {
namespace {

using TermProtocol::RemoteStatus;

struct DamagedStoreTest : PhoneFixture {
    // Pairs a phone on the port `status` names; the notice ends with it.
    auto pairAgain(const RemoteStatus& status)
    {
        EXPECT_TRUE(status.port);
        port = static_cast<std::uint16_t>(status.port.value_or(0));
        auto paired = pair();
        EXPECT_TRUE(paired) << daemonTree().log();
        auto after = nextStatus([](const RemoteStatus& s) { return s.phones.size() == 1; });
        EXPECT_TRUE(after && !after->error) << "the notice ends once a phone paired again";
        return paired;
    }
};

TEST_F(DamagedStoreTest, StoreIsKeptAsideAndAPhonePairsAndAuthenticatesAfterARestart)
{
    TermdProcess& tree = daemonTree();
    std::filesystem::create_directories(phonesJson().parent_path());
    {
        std::ofstream(phonesJson(), std::ios::binary) << "{";
    }

    ASSERT_NO_FATAL_FAILURE(startDaemon());
    EXPECT_TRUE(tree.waitForLog("phones: phones.json is damaged; it was moved to")) << tree.log();
    EXPECT_TRUE(tree.waitForLog("paired phones must pair again"));
    auto copies = DamagedFile::copies(phonesJson());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFileText(copies[0]), "{");

    // The app is told why, and pairing is open as usual.
    auto status = configure(true, true);
    ASSERT_TRUE(status) << tree.log();
    ASSERT_TRUE(status->error);
    EXPECT_NE(status->error->find("phones.json is damaged; paired phones must pair again"), std::string::npos)
        << *status->error;
    auto paired = pairAgain(*status);
    ASSERT_TRUE(paired);
    paired->phone.reset();

    // Another start of the daemon reads the new store: the token still authenticates, no notice.
    app.reset();
    tree.kill();
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto restarted = configure(true, false);
    ASSERT_TRUE(restarted) << tree.log();
    EXPECT_FALSE(restarted->error);
    ASSERT_TRUE(restarted->port);
    port = static_cast<std::uint16_t>(*restarted->port);
    auto phone = connectPhone();
    auto authenticated = phone->authenticate(paired->token);
    ASSERT_TRUE(authenticated) << tree.log();
    EXPECT_EQ(authenticated->phoneId, paired->phoneId);
    EXPECT_FALSE(authenticated->reason);
    EXPECT_EQ(DamagedFile::copies(phonesJson()).size(), 1u);
    EXPECT_EQ(readFileText(copies[0]), "{");
}

// A damaged identity beside its pass phrase: kept aside, a new one made, phone access starts, and the app is
// told that paired phones must pair again until one does.
TEST_F(DamagedStoreTest, DamagedIdentityIsKeptAsideAndANewOneMade)
{
    TermdProcess& tree = daemonTree();
    const auto remote = phonesJson().parent_path();
    std::filesystem::create_directories(remote);
    std::ofstream(remote / "identity.pass", std::ios::binary) << "a pass phrase that is there";
    std::ofstream(remote / "identity.p12", std::ios::binary) << "garbage";

    ASSERT_NO_FATAL_FAILURE(startDaemon());
    auto status = configure(true, true);
    ASSERT_TRUE(status) << tree.log();
    EXPECT_TRUE(status->listening) << tree.log();
    ASSERT_TRUE(status->error) << tree.log();
    EXPECT_EQ(*status->error, "identity.p12 is damaged; paired phones must pair again");
    EXPECT_TRUE(tree.waitForLog("phones: identity.p12 is damaged (")) << tree.log();
    auto copies = DamagedFile::copies(remote / "identity.p12");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFileText(copies[0]), "garbage");

    EXPECT_TRUE(pairAgain(*status));
}

} // namespace
} // namespace corvalune::test
