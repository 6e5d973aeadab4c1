// The permission's published state, its 2 s re-read on a hand-turned clock, and the signing rule.

#include "Corvalune/music/media/AccessibilityPermission.hpp"
#include "Corvalune/base/NotificationCenter.hpp"

#include "FakeWorkspace.hpp"
#include "LogCapture.hpp"
#include "ManualScheduler.hpp"
#include "tests/support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace corvalune::app {
namespace {

// Tests how the accessibility permission follows the system's answer. Trust stands for that
// answer, and the permission reads it on a timer, on the system's announcement, when the app
// becomes active, or on refresh. It publishes changes through a signal and the log. The clock, the
// timer and the main queue are all turned by hand, so a change becomes visible only when a test
// runs the scheduler. The last test is separate: it signs real files and checks which count as ad
// hoc signed.
class Trust final : public AccessibilityTrust {
public:
    // Atomic because one test calls refresh from a second thread, which may read it there.
    std::atomic<bool> trusted{false};
    bool isTrusted() const override { return trusted; }
};

class Permission : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    // Runs on the same clock the tests read, so advancing it moves the time and the 2 s timer
    // together.
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>(clock);
    std::shared_ptr<Trust> trust = std::make_shared<Trust>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    test::LogCapture log;
    // Declared last because it is built from the members above. It starts while trust is still
    // false, so each test begins without the permission.
    std::shared_ptr<AccessibilityPermission> permission = AccessibilityPermission::create(
        trust, workspace, std::make_shared<test::ManualQueue>(scheduler), "/proc/self/exe");
};

TEST_F(Permission, GrantSeenWithinTwoSeconds)
{
    EXPECT_FALSE(permission->isGranted());
    std::vector<bool> changes;
    permission->isGrantedChanged().connect([&](bool granted) { changes.push_back(granted); });
    trust->trusted = true;
    // Still 0.1 s short of the first re-read, so the old state must hold.
    scheduler->advance(1.9);
    EXPECT_FALSE(permission->isGranted());
    scheduler->advance(0.1);
    EXPECT_TRUE(permission->isGranted());
    // Several re-reads pass with the same answer; the lists below show that they neither signal
    // nor log again.
    scheduler->advance(10);
    trust->trusted = false;
    scheduler->advance(2);
    EXPECT_FALSE(permission->isGranted());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] Accessibility permission is now granted",
                                                     "[INFO] Accessibility permission is now revoked"}));
}

TEST_F(Permission, SystemAnnouncementAndActivationAreSeenAtOnce)
{
    const auto start = clock->now();
    trust->trusted = true;
    // The clock is not advanced here, so the timer cannot be what brings the change.
    trust->changed().emit();
    scheduler->runUntilIdle();
    EXPECT_TRUE(permission->isGranted()) << "the system's announcement, before the timer";
    // Changed without an announcement, which leaves the activation notice as the only trigger.
    trust->trusted = false;
    NotificationCenter::defaultCenter().post(corvaluneAppDidBecomeActive);
    scheduler->runUntilIdle();
    EXPECT_FALSE(permission->isGranted()) << "the app becoming active, before the timer";
    EXPECT_EQ(clock->now(), start) << "no tick ran";
}

TEST_F(Permission, RefreshFromAnotherThreadChangesOnlyOnTheMainQueue)
{
    trust->trusted = true;
    std::thread worker([&] { permission->refresh(); });
    // refresh has returned by now, so the state below is still old because the change waits on the
    // main queue, not because the thread is slow.
    worker.join();
    EXPECT_FALSE(permission->isGranted()) << "not before the main queue runs";
    scheduler->runUntilIdle();
    EXPECT_TRUE(permission->isGranted());
}

TEST_F(Permission, SettingsAndFileManager)
{
    permission->openSystemSettings();
    EXPECT_EQ(
        workspace->openedURLs,
        std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
    permission->revealInFinder();
    ASSERT_EQ(workspace->revealed.size(), 1u);
    // The path given at creation is a symbolic link to the running program; the file manager must
    // be shown the real file.
    EXPECT_EQ(workspace->revealed[0], std::filesystem::canonical("/proc/self/exe").string());
}

TEST(AdHocSigning, OnlyATeamSignatureCounts)
{
    corvalune::test::TempFolder folder;
    const auto dir = folder.path().string();
    const std::string sign = CORVALUNE_SIGN_TOOL;
    std::filesystem::copy_file("/bin/true", dir + "/plain");
    // Later steps need the key, so a failure here ends the test instead of giving misleading
    // results below.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + dir + "/key.pem 2>/dev/null").c_str()), 0);
    // Signed without a key, which makes the ad hoc copy; the next command signs the same plain
    // file with the team key.
    ASSERT_EQ(std::system((sign + " --identifier x.y --output " + dir + "/adhoc " + dir + "/plain").c_str()), 0);
    ASSERT_EQ(std::system((sign + " --identifier x.y --team-key " + dir + "/key.pem --output " + dir + "/team " + dir +
                           "/plain")
                              .c_str()),
              0);
    EXPECT_TRUE(AccessibilityPermission::isAdHocSigned(dir + "/plain"));
    EXPECT_TRUE(AccessibilityPermission::isAdHocSigned(dir + "/adhoc"));
    EXPECT_FALSE(AccessibilityPermission::isAdHocSigned(dir + "/team"));
    // A file that does not exist counts as ad hoc too, so only a team signature that was found
    // gives false.
    EXPECT_TRUE(AccessibilityPermission::isAdHocSigned(dir + "/missing"));
}

} // namespace
} // namespace corvalune::app
