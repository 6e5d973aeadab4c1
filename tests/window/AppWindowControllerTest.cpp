// The window controller over a fake window and activation: one window for the app's lifetime, the policy
// switch and the deferred activation, closing; and finishing the onboarding.
#include "Corvalune/window/AppWindowController.hpp"
#include "Corvalune/window/AppRootView.hpp"

#include "WindowFakes.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

// The controller tests run an AppWindowController against fakes that append a word to one shared
// event list, so a test can compare the order of calls across window, activation and factory. Work
// the controller postpones is queued and runs when the test calls runDeferred(), which stands for
// the next turn of the main loop. The onboarding test at the end uses none of this: it finishes
// the onboarding on a real AppNavigation and reads the stored flags back from disk.
struct Recorder {
    std::vector<std::string> events;
};

class FakeWindow : public AppWindowController::Window {
public:
    explicit FakeWindow(Recorder& recorder) : recorder_(recorder) {}
    void orderFront() override { recorder_.events.push_back("front"); }
    void makeKeyAndOrderFront() override { recorder_.events.push_back("key"); }

private:
    Recorder& recorder_;
};

class FakeActivation : public AppActivation {
public:
    explicit FakeActivation(Recorder& recorder) : recorder_(recorder) {}
    void setPolicy(Policy policy) override
    {
        recorder_.events.push_back(policy == Policy::regular ? "regular" : "accessory");
        // The base call keeps the policy itself up to date. This fake overrides nothing else, and
        // the closing test reads policy() after the controller has changed it.
        AppActivation::setPolicy(policy);
    }

private:
    Recorder& recorder_;
};

// Member order matters: the fakes and the controller's callbacks refer to the recorder, the queue
// and this object. The controller is declared last, so it is built after them and destroyed before
// them. The callbacks capture this, so a world must stay where it was made.
struct ControllerWorld {
    Recorder recorder;
    FakeActivation activation{recorder};
    std::vector<std::function<void()>> deferred;
    int windowsMade = 0;
    std::unique_ptr<AppWindowController> controller = std::make_unique<AppWindowController>(
        [this](AppWindowController&) {
            ++windowsMade;
            recorder.events.push_back("create");
            return std::make_unique<FakeWindow>(recorder);
        },
        activation, [this](std::function<void()> action) { deferred.push_back(std::move(action)); });

    void runDeferred()
    {
        // The queue is emptied before the actions run. An action that defers another one then adds
        // to a fresh queue, which waits for the next call, instead of growing the vector being
        // walked.
        auto actions = std::move(deferred);
        deferred.clear();
        for (auto& action : actions) action();
    }
};

TEST(AppWindowController, CreatingItBuildsNoWindow)
{
    ControllerWorld world;
    EXPECT_EQ(world.windowsMade, 0);
    EXPECT_EQ(world.controller->window(), nullptr);
    EXPECT_EQ(world.controller->navigation.page.get(), AppPage::home);
    EXPECT_FALSE(world.controller->navigation.isOnboarding.get());
    EXPECT_FALSE(world.controller->navigation.onboardingSteps.get());
}

TEST(AppWindowController, FromAccessoryTheActivationWaitsATurn)
{
    ControllerWorld world;
    world.controller->present();
    // The first present() makes the window, switches the policy and brings the window forward, but
    // "key" must be absent until the deferred action runs.
    EXPECT_EQ(world.recorder.events, (std::vector<std::string>{"create", "regular", "front"}));
    ASSERT_EQ(world.deferred.size(), 1u);
    world.runDeferred();
    EXPECT_EQ(world.recorder.events.back(), "key");

    // Already regular: at once, the same window.
    world.recorder.events.clear();
    world.controller->present();
    EXPECT_EQ(world.recorder.events, (std::vector<std::string>{"front", "key"}));
    EXPECT_TRUE(world.deferred.empty());
    EXPECT_EQ(world.windowsMade, 1);
}

TEST(AppWindowController, ClosingReturnsToAccessoryAndTheSameWindowComesBack)
{
    ControllerWorld world;
    world.controller->present();
    world.runDeferred();
    auto* first = world.controller->window();
    world.controller->windowWillClose();
    EXPECT_EQ(world.activation.policy(), AppActivation::Policy::accessory);
    world.recorder.events.clear();
    world.controller->present();
    // "create" is missing because closing kept the window. The policy had gone back to accessory,
    // so the activation waits a turn again.
    EXPECT_EQ(world.recorder.events, (std::vector<std::string>{"regular", "front"}));
    world.runDeferred();
    EXPECT_EQ(world.controller->window(), first);
    EXPECT_EQ(world.windowsMade, 1);
}

TEST(AppWindowController, DeferredActivationOfAGoneControllerDoesNothing)
{
    ControllerWorld world;
    world.controller->present();
    // The queued action outlives the controller here. It has to notice that and touch neither the
    // window nor the activation; the list is cleared next so that a single late event would show.
    world.controller.reset();
    world.recorder.events.clear();
    world.runDeferred();
    EXPECT_TRUE(world.recorder.events.empty());
}

TEST(FinishOnboarding, StoresBothFlagsBeforeTheObserversHearInOrder)
{
    test::WindowWorld world;
    AppNavigation navigation;
    // These three values differ from what finishing leaves behind, so each assignment is a real
    // change. They are set before the observers connect, which keeps the setup out of the heard
    // list.
    navigation.isOnboarding = true;
    navigation.page = AppPage::about;
    navigation.onboardingSteps = WhatsNew::steps();

    std::vector<std::string> heard;
    // Reads the disk at the moment an observer is called, so it tells whether the flags were
    // written by then and not just by the end. The is_object() check comes first because value()
    // throws on JSON that isn't an object.
    auto flagsStored = [&] {
        auto disk = world.onDisk();
        return disk.is_object() && disk.value("hasCompletedFirstRun", false) &&
               disk.value("onboarding.terminalStepsShown", false);
    };
    // Steps are the first value to change, so checking the flags in this observer covers the two
    // later ones as well.
    navigation.onboardingSteps.changed().connect(
        [&](const auto&) { heard.push_back(flagsStored() ? "steps" : "steps-before-flags"); });
    navigation.page.changed().connect([&](const auto&) { heard.push_back("page"); });
    navigation.isOnboarding.changed().connect([&](const auto&) { heard.push_back("onboarding"); });

    AppRootView::finishOnboarding(navigation, *world.services);
    EXPECT_EQ(heard, (std::vector<std::string>{"steps", "page", "onboarding"}));
    EXPECT_EQ(navigation.page.get(), AppPage::home);
    EXPECT_FALSE(navigation.isOnboarding.get());
    EXPECT_FALSE(navigation.onboardingSteps.get());
    // Exactly the two flags: no other key, and no settings fan-out.
    EXPECT_EQ(world.onDisk(),
              (nlohmann::json{{"hasCompletedFirstRun", true}, {"onboarding.terminalStepsShown", true}}));
    EXPECT_EQ(world.notifications, 0);
}

} // namespace
} // namespace corvalune::app
