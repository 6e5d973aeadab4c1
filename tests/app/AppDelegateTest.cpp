// The delegate's decisions with fake neighbours: the quit prompt (its texts, each answer, the bounded
// wait for closeAll, power-off and a cancelled power-off, a second quit while the prompt is open), the
// launch order, and standing aside for the music edition.
#include "Corvalune/app/AppDelegate.hpp"
#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/Preferences.hpp"

#include "support/MainLoop.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace corvalune::app {
namespace {

// Commands are appended as text to a list owned elsewhere, while queries answer from the public
// flags below. No command changes `open_` or `closed_`: after `open()` the fake still reports its
// old state, so a test that needs an open island sets the flag by hand.
class FakeIsland : public IslandControl {
public:
    explicit FakeIsland(std::vector<std::string>& calls) : calls_(calls) {}
    void start() override { calls_.push_back("island.start"); }
    void stop() override { calls_.push_back("island.stop"); }
    void rebuildPanel() override { calls_.push_back("island.rebuildPanel"); }
    void refreshHitRegion() override { calls_.push_back("island.refreshHitRegion"); }
    bool isOpen() const override { return open_; }
    bool isClosed() const override { return closed_; }
    // The text tells the two kinds of opening apart, so a delegate that opened the island unpinned
    // where a pinned opening is expected would fail the comparison.
    void open(bool pinned) override { calls_.push_back(pinned ? "island.open(pinned)" : "island.open"); }
    void close() override { calls_.push_back("island.close"); }
    bool standsAside() const override { return standsAside_; }
    // Stored but not recorded, so it never appears in an expected call list; tests check
    // `standsAside_` separately.
    void setStandsAside(bool value) override { standsAside_ = value; }
    void cancelOpenWorkItem() override { calls_.push_back("island.cancelOpenWorkItem"); }
    void endPeek() override { calls_.push_back("island.endPeek"); }
    void setStateClosed() override { calls_.push_back("island.setStateClosed"); }
    void updatePanelVisibility() override { calls_.push_back("island.updatePanelVisibility"); }

    // Independent of `closed_`: with both false, as by default, the island counts as neither open
    // nor fully closed, which is the hovering state that the launch test relies on.
    bool open_ = false;
    bool closed_ = false;
    bool standsAside_ = false;

private:
    // With an island from `FakeServices::makeNotchController` this is the services' own list, so
    // island and service calls land in one sequence and their relative order can be checked.
    std::vector<std::string>& calls_;
};

// Actions are recorded with their arguments in the text; the queries for tabs, connection and hot
// key are answered silently, so a delegate may ask them as often as it likes without breaking an
// expected list.
class FakeServices : public AppServices {
public:
    // Keeps a second reference to the island it hands out, so that a test can change the flags of
    // the very object the delegate uses.
    std::shared_ptr<IslandControl> makeNotchController() override
    {
        calls.push_back("makeNotchController");
        island = std::make_shared<FakeIsland>(calls);
        return island;
    }
    int runningTabCount() override { return tabs; }
    bool isConnected() override { return connected; }
    void sendCloseAll() override { calls.push_back("sendCloseAll"); }
    // Returns at once whatever the limit is, so the late-write cases cost no waiting time. The
    // limit goes into the text in milliseconds: a two-second bound reads "flush(2000)".
    bool flush(std::chrono::milliseconds limit) override
    {
        calls.push_back("flush(" + std::to_string(limit.count()) + ")");
        return flushSucceeds;
    }
    void disconnect() override { calls.push_back("disconnect"); }
    void startRemoteAccess() override { calls.push_back("startRemoteAccess"); }
    void restoreSessions() override { calls.push_back("restoreSessions"); }
    void setTerminalEngaged(bool engaged) override { calls.push_back(engaged ? "engaged" : "notEngaged"); }
    GlobalHotKey::Preset modeHotKey() override { return GlobalHotKey::Preset::off; }
    // Pages are recorded by their enum value, so reordering `Page` changes the expected texts
    // "showPage(0)" to "showPage(2)".
    void showPage(Page page) override { calls.push_back("showPage(" + std::to_string(int(page)) + ")"); }
    void startOnboarding(bool whatsNewOnly) override
    {
        calls.push_back(whatsNewOnly ? "startOnboarding(whatsNew)" : "startOnboarding(all)");
    }
    void present() override { calls.push_back("present"); }

    // Declared before `island`, hence destroyed after it; the island holds a reference to this
    // list.
    std::vector<std::string> calls;
    std::shared_ptr<FakeIsland> island;
    // With no tabs a quit asks nothing, so tests that leave this at 0 reach termination without a
    // quit prompt.
    int tabs = 0;
    bool connected = true;
    bool flushSucceeds = true;
};

// Stands in for a modal alert: `run` returns the prepared answer immediately. The answer is the
// index of the chosen button in `Alert::buttons`, and -1 means that the alert was dismissed
// without one.
class FakeAlerts : public AlertPresenter {
public:
    int run(const Alert& alert) override
    {
        shown.push_back(alert);
        // Runs after the alert is recorded and before the answer is returned, so whatever it does
        // happens while the delegate is still inside its prompt.
        if (whileOpen) whileOpen();
        return answer;
    }
    std::vector<Alert> shown;
    int answer = -1;
    std::function<void()> whileOpen;
};

class AppDelegateTest : public ::testing::Test {
protected:
    // The first callback reads `neighboursNow` each time it is called, so a test may fill the set
    // after the delegate exists. The last one only counts, which keeps the test process alive when
    // the delegate ends the app.
    AppDelegateTest()
        : delegate(services, alerts,
                   AppDelegate::Environment{[this] { return neighboursNow; }, nullptr, [this] { ++terminations; }})
    {}

    FakeServices services;
    FakeAlerts alerts;
    std::set<NotchNeighbour> neighboursNow;
    int terminations = 0;
    // Declared last because it is given `services` and `alerts` and calls back into the fixture:
    // they are constructed before it and destroyed after it.
    AppDelegate delegate;
};

TEST(AppDelegateTexts, QuitPromptAndAllInOneAlerts)
{
    // One tab gets its own wording without a number and a singular button; from the checks here, 3
    // gives "Keep 3 terminal tabs running?" and "End Tabs". The button order is also a contract,
    // since answers are indices: 0 keeps, 1 ends, 2 cancels.
    auto one = AppDelegate::quitPrompt(1);
    EXPECT_EQ(one.message, "Keep the terminal tab running?");
    EXPECT_EQ(one.buttons, (std::vector<std::string>{"Keep Running", "End Tab", "Cancel"}));
    EXPECT_EQ(one.informativeText,
              "They keep running in the background, Claude Code included, and come back when Corvalune Terminal opens "
              "again. Ending them closes every shell and anything running in it.");
    auto three = AppDelegate::quitPrompt(3);
    EXPECT_EQ(three.message, "Keep 3 terminal tabs running?");
    EXPECT_EQ(three.buttons, (std::vector<std::string>{"Keep Running", "End Tabs", "Cancel"}));

    // The argument says whether the other app arrived after launch. At launch there is nothing to
    // choose, so the only button is "OK"; later, index 0 quits and index 1 keeps both.
    auto atLaunch = AppDelegate::allInOneAlert(false);
    EXPECT_EQ(atLaunch.message, "Corvalune already includes the terminal");
    EXPECT_EQ(atLaunch.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(atLaunch.informativeText,
              "Corvalune is running, and it has the same terminal built in, so Corvalune "
              "Terminal will quit. Open the terminal from Corvalune's notch or with Ctrl+Space.");
    auto later = AppDelegate::allInOneAlert(true);
    EXPECT_EQ(later.buttons, (std::vector<std::string>{"Quit Corvalune Terminal", "Keep Both"}));
    EXPECT_EQ(later.informativeText, "Corvalune just opened, and it has the same terminal built in. Running both puts "
                                     "two islands over the notch, and only one can use Ctrl+Space.");
}

// Launch work nobody needs before the island opens runs once the loop is idle; when the launch opened the
// island at once (a `--toggle` start), only after the opening, never in its first idle moment.
TEST_F(AppDelegateTest, SettledWorkWaitsForAnIslandOpenedAtLaunch)
{
    struct Row {
        const char* name;
        bool islandOpen;
        bool ranAtFirstIdle;
    };
    const Row rows[] = {{"island closed", false, true}, {"island opened at launch", true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> calls;
        auto island = std::make_shared<FakeIsland>(calls);
        island->open_ = row.islandOpen;
        // Kept opposite to `open_`, so that neither row tests the in-between hovering state.
        island->closed_ = !row.islandOpen;
        delegate.notchController = island;
        bool ran = false;
        delegate.whenSettled([&ran] { ran = true; });
        // An idle source added after it at the same priority runs after it.
        bool idleReached = false;
        Glib::signal_idle().connect_once([&idleReached] { idleReached = true; }, Glib::PRIORITY_LOW);
        ASSERT_TRUE(test::spinUntil([&] { return idleReached; }));
        // By now the marker source has run, so work queued at the same priority before it has had
        // its turn. With a closed island `ran` must be true here; with an open one it must still
        // be false.
        EXPECT_EQ(ran, row.ranAtFirstIdle);
        // The fake's flags have not changed since, so the delayed work has to run even though the
        // island is still open. Waiting for it also keeps `ran` in scope until the callback has
        // written to it.
        EXPECT_TRUE(test::spinUntil([&] { return ran; }));
    }
}

// Calls `applicationShouldTerminate` directly on one delegate for all rows, so a reply of `now`
// must not stop the next call from asking again.
TEST_F(AppDelegateTest, QuitAnswersTable)
{
    struct Row {
        int tabs;
        bool connected;
        int answer;
        bool flushSucceeds;
        AppDelegate::TerminateReply reply;
        std::vector<std::string> calls;
        std::size_t alerts;
    };
    using R = AppDelegate::TerminateReply;
    // For example, {2, true, 1, true} means two tabs, connected, second button, flush in time: the
    // close request is sent, flushed for at most 2000 ms, and only then is the connection dropped.
    // Disconnecting earlier could lose the request. The last column counts prompts; it is 0 only
    // without tabs, where the answer is never read.
    const Row rows[] = {
        {0, true, 0, true, R::now, {"disconnect"}, 0},
        {1, true, 0, true, R::now, {"flush(2000)", "disconnect"}, 1}, // Keep Running
        {1, true, 0, false, R::now, {"flush(2000)", "disconnect"}, 1}, // not taken in time: still quits
        {1, false, 0, true, R::now, {"disconnect"}, 1}, // Keep Running, no connection
        {2, true, 1, true, R::now, {"sendCloseAll", "flush(2000)", "disconnect"}, 1}, // End Tabs
        {2, true, 1, false, R::now, {"sendCloseAll", "flush(2000)", "disconnect"}, 1}, // write late: still quits
        {2, false, 1, true, R::now, {}, 1}, // End Tabs, no connection
        {1, true, 2, true, R::cancel, {}, 1}, // Cancel
        {1, true, -1, true, R::cancel, {}, 1}, // Escape
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.tabs) + " tabs, answer " + std::to_string(row.answer));
        // The fakes outlive a row, so leftovers from the previous one would otherwise count
        // against this one.
        services.calls.clear();
        alerts.shown.clear();
        services.tabs = row.tabs;
        services.connected = row.connected;
        services.flushSucceeds = row.flushSucceeds;
        alerts.answer = row.answer;
        EXPECT_EQ(delegate.applicationShouldTerminate(), row.reply);
        EXPECT_EQ(services.calls, row.calls);
        EXPECT_EQ(alerts.shown.size(), row.alerts);
    }
}

TEST_F(AppDelegateTest, PowerOffSkipsThePromptUntilItIsCancelled)
{
    services.tabs = 2;
    // Chosen so that a prompt shown by mistake would turn the reply into `cancel` instead of
    // `now`.
    alerts.answer = 2; // Cancel
    delegate.setPoweringOff(true);
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::now);
    EXPECT_TRUE(alerts.shown.empty());
    // Although two tabs are running, nothing is sent or flushed: the tabs are not told to close.
    EXPECT_EQ(services.calls, std::vector<std::string>{"disconnect"});

    // The shutdown was cancelled: later quits ask again.
    delegate.setPoweringOff(false);
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
    EXPECT_EQ(alerts.shown.size(), 1u);
}

TEST_F(AppDelegateTest, SecondQuitWhileThePromptIsOpenIsIgnored)
{
    services.tabs = 1;
    alerts.answer = 0;
    // The nested request arrives from inside `run`. If the delegate did not ignore it, it would
    // open another alert, which would run this callback again without end.
    alerts.whileOpen = [this] { delegate.requestTerminate(); };
    delegate.requestTerminate();
    EXPECT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(terminations, 1);
    // After the app was told to end, further requests do nothing.
    delegate.requestTerminate();
    EXPECT_EQ(terminations, 1);
}

// The guard against a second prompt has to be released when the user cancels; otherwise the second
// request would be swallowed and only one alert shown.
TEST_F(AppDelegateTest, CancelledQuitLeavesTheAppRunningAndAsksNextTime)
{
    services.tabs = 1;
    alerts.answer = 2;
    delegate.requestTerminate();
    delegate.requestTerminate();
    EXPECT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(terminations, 0);
}

class AppDelegateLaunchTest : public AppDelegateTest {
protected:
    // Runs once, before the suite's first test, because the variables must be in place before
    // launch code reads them. Both bus addresses name a socket that is not created here, which
    // keeps the tests off the desktop's real session and system buses.
    static void SetUpTestSuite()
    {
        // The settings store is process-wide; give it a folder of its own, gone when the suite ends.
        folder = new corvalune::test::TempFolder;
        ::setenv("XDG_CONFIG_HOME", folder->path().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder->path() / "no-bus").string()).c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder->path() / "no-bus").string()).c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    // Static because the suite's set-up and tear-down are static; the tests of this suite share
    // the one folder rather than getting a new one each.
    static inline corvalune::test::TempFolder* folder = nullptr;
};

TEST_F(AppDelegateLaunchTest, LaunchOrder)
{
    delegate.applicationDidFinishLaunching();
    // A fresh settings file: the whole onboarding.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"makeNotchController", "island.start", "startRemoteAccess",
                                                        "restoreSessions", "startOnboarding(all)"}));
    services.calls.clear();

    // A settings change rebuilds the panel and refreshes the hit region.
    NotificationCenter::defaultCenter().post(Preferences::didChangeNotification);
    // The main loop is not run between posting and checking, so the delegate's observer has to act
    // inside `post`.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"island.rebuildPanel", "island.refreshHitRegion"}));
    services.calls.clear();

    NotificationCenter::defaultCenter().post(corvaluneShowSettings);
    EXPECT_EQ(services.calls, std::vector<std::string>{"showPage(1)"});
    services.calls.clear();

    // The music edition arriving: the closed-but-hovering island steps aside.
    ASSERT_TRUE(delegate.neighbours.onMusicChange);
    // The fake has both flags false here, so the delegate first drops a pending opening, ends the
    // peek and sets the closed state, and only then updates visibility and the hit region.
    delegate.neighbours.onMusicChange(true);
    EXPECT_TRUE(services.island->standsAside_);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"island.cancelOpenWorkItem", "island.endPeek", "island.setStateClosed",
                                        "island.updatePanelVisibility", "island.refreshHitRegion"}));
    services.calls.clear();
    delegate.neighbours.onMusicChange(true); // no change
    EXPECT_TRUE(services.calls.empty());
    services.island->open_ = true;
    delegate.neighbours.onMusicChange(false);
    // Coming back needs no closing steps, only the two refreshes.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"island.updatePanelVisibility", "island.refreshHitRegion"}));
    services.calls.clear();
    // An open island stays open when the music edition comes.
    delegate.neighbours.onMusicChange(true);
    // The three closing calls from the first arrival are missing because `open_` is now true.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"island.updatePanelVisibility", "island.refreshHitRegion"}));

    // Reopening presents the window as it is; terminating stops the island.
    services.calls.clear();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    delegate.applicationWillTerminate();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"present", "island.stop"}));
}

TEST_F(AppDelegateLaunchTest, AllInOneAtLaunchExplainsAndQuitsBeforeBuildingAnything)
{
    // Both neighbours are present, to show that the all-in-one edition decides the launch even
    // when the music edition is there too.
    neighboursNow = {NotchNeighbour::allInOne, NotchNeighbour::music};
    alerts.answer = 0;
    delegate.applicationDidFinishLaunching();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(terminations, 1);
    // The lone "disconnect" comes from the quit itself; "makeNotchController" would appear here
    // had the launch gone on.
    EXPECT_EQ(services.calls, std::vector<std::string>{"disconnect"});
    EXPECT_FALSE(delegate.notchController);
}

TEST_F(AppDelegateLaunchTest, AllInOneLaterQuitsOnlyWhenAsked)
{
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.neighbours.onAllInOneLaunch);
    alerts.answer = 1; // Keep Both
    delegate.neighbours.onAllInOneLaunch();
    EXPECT_EQ(terminations, 0);
    // Also shows that "Keep Both" leaves the delegate ready to ask again when the other app is
    // launched once more.
    alerts.answer = 0; // Quit Corvalune Terminal
    delegate.neighbours.onAllInOneLaunch();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(alerts.shown.back().buttons, (std::vector<std::string>{"Quit Corvalune Terminal", "Keep Both"}));
}

TEST_F(AppDelegateLaunchTest, TrayCallbacks)
{
    delegate.applicationDidFinishLaunching();
    services.calls.clear();
    auto callbacks = delegate.statusCallbacks();
    callbacks.onOpenApp();
    callbacks.onOpenSettings();
    callbacks.onOpenAbout();
    callbacks.onToggleNotch();
    // The toggle picks its action from `isOpen()`, and the fake's `open` leaves that false, so the
    // flag is set here to reach the closing branch.
    services.island->open_ = true;
    callbacks.onToggleNotch();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"showPage(0)", "showPage(1)", "showPage(2)",
                                                        "island.open(pinned)", "island.close"}));
    // Comes after the list comparison because quitting adds its own "disconnect" to the calls.
    callbacks.onQuit();
    EXPECT_EQ(terminations, 1);
}

} // namespace
} // namespace corvalune::app
