// The music side's one switch, in-process under Xvfb over private folders. Off, as the app has it,
// nothing of it runs: the engine has no players and is never started, this process listens on no port,
// there is no battery monitor, the tray gets no sleep-timer entry and the window no music page or step.
// On, each of those parts is made, over a scripted player and a bridge that only records.

#include "Corvalune/music/MusicSide.hpp"
#include "Corvalune/music/extras/PowerMonitor.hpp"
#include "Corvalune/shell/NotchController.hpp"
#include "Corvalune/shell/StatusItemController.hpp"
#include "Corvalune/window/AppNavigation.hpp"

#include "music/media/FakeProvider.hpp"
#include "support/ListeningPorts.hpp"
#include "support/TempFolder.hpp"
#include "window/GtkWorld.hpp"
#include "window/WindowFakes.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvalune::app {
namespace {

namespace fs = std::filesystem;

// Settings, caches and the tray's icons go to a folder of the test's own.
class PrivateFolders : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder_ = std::make_unique<corvalune::test::TempFolder>("cv-music-side");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const fs::path path = folder_->path() / name;
            fs::create_directories(path);
            fs::permissions(path, fs::perms::owner_all);
            ::setenv(name, path.c_str(), 1);
        }
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<corvalune::test::TempFolder> folder_;
};
auto* const privateFolders = ::testing::AddGlobalTestEnvironment(new PrivateFolders);

// The engine's bridge, recording what the engine asks of it.
class RecordingBridge : public BridgeLifecycle {
public:
    std::vector<std::string> calls;
    void start(std::uint16_t port) override { calls.push_back("start " + std::to_string(port)); }
    void stop() override { calls.push_back("stop"); }
};

std::unique_ptr<StatusItemController> trayItem()
{
    auto none = [] {};
    return std::make_unique<StatusItemController>(none, none, none, none, none);
}

struct Made {
    bool pages = false;
    bool steps = false;
    bool stylePicker = false;
};

Made windowParts(MusicSide& music)
{
    corvalune::test::WindowWorld world;
    music.registerWindowParts(*world.services);
    AppNavigation navigation;
    Made made;
    made.pages = true;
    for (AppPage page : {AppPage::sleepTimer, AppPage::battery, AppPage::media, AppPage::lyrics})
        made.pages = made.pages && world.plugins.buildPage(page, navigation) != nullptr;
    made.steps = true;
    for (OnboardingStep step : {OnboardingStep::players, OnboardingStep::browser, OnboardingStep::howItWorks})
        made.steps = made.steps && world.plugins.buildStep(step) != nullptr;
    made.stylePicker = world.plugins.buildStylePicker(world.preferences->visualizerStyle, Rgb{1, 1, 1, 1}) != nullptr;
    return made;
}

TEST(MusicSide, OffBuildsNothingThatRuns)
{
    // The count sees a listener of this process.
    const auto ownPorts = [] { return corvalune::test::listeningTcpPorts(::getpid()); };
    const auto before = ownPorts();
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        EXPECT_EQ(ownPorts().size(), before.size() + 1);
        ::close(fd);
    }

    IslandPowerMonitor island;
    {
        // As the app makes it: the switch as built, the real bridge.
        MusicSide music;
        EXPECT_FALSE(music.enabled());
        music.start(island);
        EXPECT_EQ(ownPorts(), before) << "the bridge listens";
        EXPECT_TRUE(music.engine().providers().empty());
        EXPECT_FALSE(music.hasStarted());
        EXPECT_EQ(music.powerMonitor(), nullptr);
        EXPECT_FALSE(island.hasSource);
    }

    // Off, players given are not used and the engine never reaches its bridge.
    auto bridge = std::make_shared<RecordingBridge>();
    MusicSide::Options options;
    options.players = ProviderList{std::make_shared<test::FakeProvider>(MediaSource::spotify())};
    options.engine.browserBridge = bridge;
    MusicSide music(options);
    music.start(island);
    EXPECT_TRUE(music.engine().providers().empty());
    EXPECT_TRUE(bridge->calls.empty());

    auto item = trayItem();
    music.addTrayEntry(*item);
    item->menuNeedsUpdate();
    EXPECT_EQ(item->sleepTimerItem(), nullptr);

    const Made made = windowParts(music);
    EXPECT_FALSE(made.pages);
    EXPECT_FALSE(made.steps);
    EXPECT_FALSE(made.stylePicker);
}

TEST(MusicSide, OnMakesEachPart)
{
    auto player = std::make_shared<test::FakeProvider>(MediaSource::spotify());
    auto bridge = std::make_shared<RecordingBridge>();
    MusicSide::Options options;
    options.enabled = true;
    options.players = ProviderList{player};
    options.engine.switches = test::switchesWithoutBridge();
    options.engine.browserBridge = bridge;
    // The private session bus, where no UPower answers: the monitor starts and reads nothing.
    options.powerBus = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
    MusicSide music(options);
    ASSERT_EQ(music.engine().providers().size(), 1u);
    EXPECT_EQ(music.engine().providers()[0], player);

    IslandPowerMonitor island;
    music.start(island);
    EXPECT_TRUE(music.hasStarted());
    EXPECT_EQ(bridge->calls.size(), 1u) << "the engine applies its bridge setting once it starts";
    ASSERT_NE(music.powerMonitor(), nullptr);
    EXPECT_TRUE(music.powerMonitor()->isMonitoring());
    EXPECT_TRUE(island.hasSource);
    music.stop();
    EXPECT_FALSE(music.powerMonitor()->isMonitoring());

    auto item = trayItem();
    music.addTrayEntry(*item);
    item->menuNeedsUpdate();
    ASSERT_NE(item->sleepTimerItem(), nullptr);
    EXPECT_EQ(item->sleepTimerItem()->get_label(), "Sleep Timer");

    const Made made = windowParts(music);
    EXPECT_TRUE(made.pages);
    EXPECT_TRUE(made.steps);
    EXPECT_TRUE(made.stylePicker);
}

} // namespace
} // namespace corvalune::app
