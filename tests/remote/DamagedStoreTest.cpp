// A phone store that no longer decodes: the daemon keeps it beside, starts a new one, tells the app once
// why the phones are gone, and a phone then pairs and keeps working across a restart.

#include "PhoneFixture.hpp"

#include "platform/DamagedFile.hpp"

namespace corvalune::test {
namespace {

using TermProtocol::RemoteStatus;

struct DamagedStoreTest : PhoneFixture {};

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
    ASSERT_TRUE(status->port);
    port = static_cast<std::uint16_t>(*status->port);

    auto paired = pair();
    ASSERT_TRUE(paired) << tree.log();
    auto after = nextStatus([](const RemoteStatus& s) { return s.phones.size() == 1; });
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->error) << "the notice ends once a phone paired again";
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

} // namespace
} // namespace corvalune::test
