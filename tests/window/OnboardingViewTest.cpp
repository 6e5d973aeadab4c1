// The onboarding in the real app window, in-process: the footer of each flow, Return pressing the
// right-hand button whatever has the focus (checkboxes and switches of a step do not toggle), finishing
// and skipping, the music steps in a gallery, and screenshots of every step and page for a person to
// look at.
#include "Corvalune/window/OnboardingView.hpp"
#include "Corvalune/music/MusicSteps.hpp"
#include "Corvalune/window/AppWindow.hpp"
#include "Corvalune/window/MainView.hpp"
#include "Corvalune/window/WelcomeStep.hpp"
#include "platform/DamagedFile.hpp"
#include "platform/UserFolders.hpp"

#include "GtkWorld.hpp"
#include "WindowFakes.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

using nlohmann::json;
using test::find;
using test::settle;

// The terminal step as the phone-access layer will plug it in: a checkbox and a switch that Return must
// not toggle.
std::unique_ptr<Gtk::Widget> fakeTerminalStep()
{
    // The children are managed by the box, so the returned box is all that the caller has to own.
    auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    box->pack_start(*Gtk::manage(new Gtk::Label("A terminal in your notch")), Gtk::PACK_SHRINK);
    auto* check = Gtk::manage(new Gtk::CheckButton("Show what Claude Code is doing"));
    box->pack_start(*check, Gtk::PACK_SHRINK);
    return box;
}

std::unique_ptr<Gtk::Widget> fakePhoneStep()
{
    auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    box->pack_start(*Gtk::manage(new Gtk::Label("Your tabs on your phone")), Gtk::PACK_SHRINK);
    auto* toggle = Gtk::manage(new Gtk::Switch);
    // The switch has no text of its own; the tests look it up by this accessible name.
    toggle->get_accessible()->set_name("Allow my phone to connect");
    box->pack_start(*toggle, Gtk::PACK_SHRINK);
    return box;
}

// Runs the real controller and window over a private settings world. A test calls start() with its
// list of steps, then presses buttons or keys and reads the outcome from the navigation, the
// view's model and the settings file.
class OnboardingWindow : public ::testing::Test {
protected:
    // The two fake steps are registered before the controller can make a window, so the first view
    // built already finds them.
    void SetUp() override
    {
        world.plugins.setStepBuilder(OnboardingStep::terminal, fakeTerminalStep);
        world.plugins.setStepBuilder(OnboardingStep::phone, fakePhoneStep);
        // The controller gets a factory for its window and a way to run actions later, here on the
        // main loop's idle signal.
        controller = std::make_unique<AppWindowController>(
            [this](AppWindowController& c) -> std::unique_ptr<AppWindowController::Window> {
                auto made = std::make_unique<AppWindow>(c, *world.services);
                // The controller owns the window; the fixture keeps a plain pointer to look inside
                // it.
                window = made.get();
                return made;
            },
            activation, [](std::function<void()> action) { Glib::signal_idle().connect_once(action); });
    }
    // The window goes with its controller while the world is still there, because it was built on
    // the world's services.
    void TearDown() override { controller.reset(); }

    // The list is set before the flag, and both before present(), so the window's first content is
    // already the flow for `steps`. Passing nullopt gives the whole flow.
    void start(std::optional<std::vector<OnboardingStep>> steps)
    {
        controller->navigation.onboardingSteps = steps;
        controller->navigation.isOnboarding = true;
        controller->present();
        // The window is mapped by the main loop, not by the call itself, so wait for it; before
        // the factory has run, `window` is still null.
        ASSERT_TRUE(test::spinUntil([this] { return window && window->get_mapped(); }));
        settle();
    }
    // Looked up on each call, because the root drops the view once the flow ends. Call it only
    // while the onboarding is shown.
    OnboardingView& view()
    {
        auto* onboarding = window->root().onboarding();
        EXPECT_NE(onboarding, nullptr);
        return *onboarding;
    }
    // Both labels in one string, as in "Back | Done", so that one comparison covers the footer.
    std::string footer() { return view().leftButton().get_label() + " | " + view().rightButton().get_label(); }
    // Return as the keyboard sends it, with the focus on `focus`.
    void pressReturn(Gtk::Widget& focus)
    {
        focus.grab_focus();
        settle();
        // Without the focus the key would not test what the caller means: the right-hand button
        // could react for another reason.
        ASSERT_TRUE(focus.has_focus());
        test::sendKey(focus, GDK_KEY_Return);
        settle();
    }

    test::WindowWorld world;
    AppActivation activation;
    std::unique_ptr<AppWindowController> controller;
    // Not owned; null until the controller has asked for its window, and not to be used after
    // TearDown.
    AppWindow* window = nullptr;
};

TEST_F(OnboardingWindow, WholeFlowWithReturnWritesOnlyTheTwoFlags)
{
    start(std::nullopt);
    EXPECT_EQ(window->get_title(), "Corvalune Terminal");
    // No settings file exists, so there is no saved frame and the window opens at its own default
    // size.
    int w = 0, h = 0;
    window->get_size(w, h);
    EXPECT_EQ(w, 840);
    EXPECT_EQ(h, 660);
    EXPECT_TRUE(test::showsText(*window, "Welcome to Corvalune Terminal"));
    EXPECT_EQ(footer(), "Skip setup | Continue");
    EXPECT_EQ(view().dots().count(), 3);
    EXPECT_EQ(view().dots().index(), 0);
    test::screenshot(*window, "step-welcome");

    // Return with the focus on "Skip setup" moves on instead of skipping.
    pressReturn(view().leftButton());
    EXPECT_EQ(view().model().step(), OnboardingStep::terminal);
    EXPECT_EQ(footer(), "Back | Continue");
    EXPECT_EQ(view().dots().index(), 1);

    // Return on the step's checkbox moves on and leaves the checkbox as it was.
    auto* check = find<Gtk::CheckButton>(*window, "Show what Claude Code is doing");
    ASSERT_NE(check, nullptr);
    pressReturn(*check);
    EXPECT_FALSE(check->get_active());
    EXPECT_EQ(view().model().step(), OnboardingStep::phone);
    EXPECT_EQ(footer(), "Back | Start using Corvalune Terminal");

    // Return with the focus on "Back" finishes rather than going back.
    auto* phoneSwitch = find<Gtk::Switch>(*window, "Allow my phone to connect");
    ASSERT_NE(phoneSwitch, nullptr);
    // The focus is on the step's switch here: Return finishes the last step, and the switch stays
    // off.
    pressReturn(*phoneSwitch);
    EXPECT_FALSE(phoneSwitch->get_active());
    EXPECT_FALSE(controller->navigation.isOnboarding.get());
    EXPECT_EQ(controller->navigation.page.get(), AppPage::home);
    // The root replaces its content through the main loop, so the view is looked for only after
    // that has run.
    settle();
    EXPECT_EQ(window->root().onboarding(), nullptr);
    // The whole object is compared, so a setting written by a step that was merely passed through
    // would fail the test.
    EXPECT_EQ(world.onDisk(), (json{{"hasCompletedFirstRun", true}, {"onboarding.terminalStepsShown", true}}));
    // Finishing stores its two flags without announcing a change of preferences.
    EXPECT_EQ(world.notifications, 0);
}

TEST_F(OnboardingWindow, ReturnOnBackFinishesTheLastStep)
{
    // A list of two steps, so the flow opens on the terminal step with "Not now" instead of the
    // welcome with "Skip setup".
    start(WhatsNew::steps());
    EXPECT_EQ(footer(), "Not now | Continue");
    EXPECT_EQ(view().dots().count(), 2);
    EXPECT_TRUE(test::showsText(*window, "A terminal in your notch"));
    // Moves to the last step, the first place in this flow where the left button reads "Back".
    view().rightButton().clicked();
    settle();
    EXPECT_EQ(footer(), "Back | Done");
    // Going back would leave the onboarding open; that the flag is cleared proves Return took the
    // right-hand button's action.
    pressReturn(view().leftButton());
    EXPECT_FALSE(controller->navigation.isOnboarding.get());
    EXPECT_EQ(world.onDisk(), (json{{"hasCompletedFirstRun", true}, {"onboarding.terminalStepsShown", true}}));
}

TEST_F(OnboardingWindow, BackReturnsAndRebuildsTheStep)
{
    start(std::nullopt);
    view().rightButton().clicked();
    settle();
    auto* first = find<Gtk::CheckButton>(*window, "Show what Claude Code is doing");
    ASSERT_NE(first, nullptr);
    // Ticking the box marks this view, so that a view kept for later could be told from one built
    // again.
    test::doAction(*first, "click");
    settle();
    EXPECT_TRUE(first->get_active());
    view().leftButton().clicked();
    settle();
    EXPECT_EQ(view().model().step(), OnboardingStep::welcome);
    EXPECT_EQ(footer(), "Skip setup | Continue");
    view().rightButton().clicked();
    settle();
    // The pointer `first` belongs to the view that was left, so the checkbox is looked up again.
    auto* again = find<Gtk::CheckButton>(*window, "Show what Claude Code is doing");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->get_active()); // a new view
}

TEST_F(OnboardingWindow, SkipSetupFinishesAtOnce)
{
    start(std::nullopt);
    // Skipping from the very first step stores the same two flags as going through the whole flow.
    view().leftButton().clicked();
    settle();
    EXPECT_FALSE(controller->navigation.isOnboarding.get());
    EXPECT_EQ(world.onDisk(), (json{{"hasCompletedFirstRun", true}, {"onboarding.terminalStepsShown", true}}));
    EXPECT_TRUE(test::showsText(*window, "Home") || window->root().onboarding() == nullptr);
}

TEST_F(OnboardingWindow, ClosingHidesAndTheSameWindowComesBack)
{
    start(std::nullopt);
    auto* first = window;
    // A delete event is what the window manager's close button leads to, so the window takes the
    // same path as when a user closes it.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free() gives up a reference to the event's window. Without taking one here the
    // window would lose a reference it still needs.
    event->any.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
    gtk_main_do_event(event);
    gdk_event_free(event);
    settle();
    // Closing only hides the window, and the app falls back to the accessory policy until the
    // window is shown again.
    EXPECT_FALSE(window->get_visible());
    EXPECT_EQ(activation.policy(), AppActivation::Policy::accessory);
    // The navigation changes while the window is hidden; once presented, the window must show the
    // new page and not the step it was closed on.
    controller->navigation.isOnboarding = false;
    controller->navigation.page = AppPage::general;
    controller->present();
    ASSERT_TRUE(test::spinUntil([this] { return window->get_mapped(); }));
    // A second run of the factory would have overwritten `window`, so an equal pointer means that
    // the same window was reused.
    EXPECT_EQ(window, first);
    EXPECT_EQ(activation.policy(), AppActivation::Policy::regular);
    settle();
    EXPECT_TRUE(test::showsText(*window, "Startup, how the notch opens, and which display it lives on."));
}

TEST_F(OnboardingWindow, EveryPageShowsItsHeaderAndIsPictured)
{
    start(WhatsNew::steps());
    test::screenshot(*window, "step-terminal-fake");
    controller->navigation.isOnboarding = false;
    settle();
    for (AppPage page : {AppPage::home, AppPage::terminal, AppPage::general, AppPage::appearance, AppPage::about}) {
        SCOPED_TRACE(std::string(page.rawValue()));
        controller->navigation.page = page;
        settle();
        // Outside the onboarding the root's content is the main view; the cast gives null if
        // anything else is still shown.
        auto* main = dynamic_cast<MainView*>(window->root().current());
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(test::accessibleName(main->sidebar().get_selected_row()), page.title());
        // Pages of this folder open with their header; Home and Terminal are plugged in from outside.
        if (page == AppPage::general || page == AppPage::appearance) {
            EXPECT_TRUE(test::showsText(*window, page.summary()));
        }
        EXPECT_FALSE(test::screenshot(*window, "page-" + std::string(page.rawValue())).empty());
    }
    controller->navigation.page = AppPage::appearance;
    // Changed in the preferences, not through the page's own button: the page already on show must
    // follow and bring up the colour well.
    world.preferences->accentMode = AccentMode::custom;
    settle();
    EXPECT_NE(find<Gtk::ColorButton>(*window, "Tint colour"), nullptr);
    test::screenshot(*window, "page-appearance-custom");
}

// The music steps, never in the terminal edition's flow, shown through a gallery of their own.
TEST_F(OnboardingWindow, MusicStepsGallery)
{
    // Adds the builders for the music steps to the services, and so has to come before start()
    // builds the first of them.
    registerMusicSteps(*world.services);
    start(std::vector<OnboardingStep>{OnboardingStep::players, OnboardingStep::browser, OnboardingStep::howItWorks});
    EXPECT_EQ(footer(), "Not now | Continue");
    EXPECT_TRUE(test::showsText(*window, "Choose your players"));
    test::screenshot(*window, "step-players");
    auto* spotify = find<Gtk::Switch>(*window, "Spotify");
    auto* music = find<Gtk::Switch>(*window, "Apple Music");
    ASSERT_TRUE(spotify && music);
    EXPECT_TRUE(spotify->get_active());
    // Spotify is shown as on from the defaults alone; showing the step has not created a settings
    // file.
    EXPECT_FALSE(std::filesystem::exists(world.file()));
    test::doAction(*spotify, "toggle");
    settle();
    // The file holds just the key that was toggled, not the other defaults; the next toggle adds
    // its own key beside it.
    EXPECT_EQ(world.onDisk(), (json{{"enableSpotify", false}}));
    test::doAction(*music, "toggle");
    settle();
    EXPECT_EQ(world.onDisk(), (json{{"enableSpotify", false}, {"enableAppleMusic", false}}));

    view().rightButton().clicked();
    settle();
    EXPECT_TRUE(test::showsText(*window, "Music in your browser"));
    EXPECT_NE(find<Gtk::Button>(*window, "Get the Chrome extension"), nullptr);
    test::screenshot(*window, "step-browser");

    view().rightButton().clicked();
    settle();
    EXPECT_TRUE(test::showsText(*window, "Just reach for the notch"));
    EXPECT_EQ(footer(), "Back | Done");
    auto* login = find<Gtk::CheckButton>(*window, "Open Corvalune automatically when I log in");
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->get_active());
    // The world's login item is not packaged, so the choice is shown but cannot be used.
    EXPECT_FALSE(login->is_sensitive());
    test::screenshot(*window, "step-how-it-works");
}

// A damaged settings file brings the welcome back; the step then says in one line that the earlier settings
// could not be read and where they are kept, so the reset is not silent.
TEST(WelcomeStep, SaysWhereUnreadableSettingsAreKept)
{
    const std::string note = "Your earlier settings could not be read; they are kept in ";
    {
        // The text stops in the middle of `true`, so it cannot be parsed. Opening the store leaves
        // one copy of the damaged file, whose path the note must give.
        test::WindowWorld world(test::RawSettings{"{\"hasCompletedFirstRun\": tru"});
        auto copies = DamagedFile::copies(world.file());
        ASSERT_EQ(copies.size(), 1u);
        // Declared after the world, so the window and the view in it are destroyed first, while
        // the services they use still exist.
        test::TestWindow window;
        window.showView(Gtk::manage(new OnboardingView(
            std::nullopt, [] {}, *world.services)));
        settle();
        EXPECT_TRUE(test::showsText(window, "Welcome to Corvalune Terminal"));
        // Built from the copy's real path and the current home folder, so the comparison holds
        // wherever the temporary folder lies.
        const std::string shown = WelcomeStep::unreadNote({"damaged", copies[0]}, UserFolders::current().home());
        EXPECT_TRUE(shown.starts_with(note));
        EXPECT_TRUE(test::showsText(window, shown)) << testing::PrintToString(test::texts(window));
        test::screenshot(window, "step-welcome-unread-settings");
    }
    // The two cases without damage, no file at all and a file that reads well: the welcome is the
    // same, but no text may hold the note.
    for (const auto& stored : {json(nullptr), json{{"openOnHover", false}}}) {
        test::WindowWorld world(stored);
        test::TestWindow window;
        window.showView(Gtk::manage(new OnboardingView(
            std::nullopt, [] {}, *world.services)));
        settle();
        EXPECT_TRUE(test::showsText(window, "Welcome to Corvalune Terminal"));
        for (const auto& text : test::texts(window)) EXPECT_EQ(text.find(note), std::string::npos) << text;
    }
    // The home folder is shown as "~"; a file elsewhere with its whole path.
    EXPECT_EQ(WelcomeStep::unreadNote({"damaged", "/home/ann/.config/c/settings.damaged-1.json"}, "/home/ann"),
              note + "~/.config/c/settings.damaged-1.json.");
    // "/home/annie" begins with the letters of "/home/ann" but is another folder, so the path
    // stays whole.
    EXPECT_EQ(WelcomeStep::unreadNote({"is a folder", "/home/annie/settings.json"}, "/home/ann"),
              note + "/home/annie/settings.json.");
    // With "/" as the home folder every absolute path would lie inside it; nothing is shortened
    // then.
    EXPECT_EQ(WelcomeStep::unreadNote({"is a folder", "/srv/settings.json"}, "/"), note + "/srv/settings.json.");
}

TEST(HowItWorksStep, FailedRegistrationFlipsBack)
{
    test::WindowWorld world;
    // Packaged makes the checkbox usable; `fails` makes the service record the call and then
    // refuse it.
    world.loginItems.packaged = true;
    world.loginItems.fails = true;
    test::TestWindow window;
    auto* step = Gtk::manage(new HowItWorksStep(false, world.loginItems));
    window.showView(step);
    ASSERT_TRUE(step->launchAtLogin().is_sensitive());
    test::doAction(step->launchAtLogin(), "click");
    settle();
    // One call only: putting the checkbox back after the refusal must not ask the service to
    // switch off.
    EXPECT_EQ(world.loginItems.calls, std::vector<bool>{true});
    EXPECT_FALSE(step->launchAtLogin().get_active());

    // The refusal is not remembered: with the service working again, the next click registers and
    // the checkbox stays on.
    world.loginItems.fails = false;
    test::doAction(step->launchAtLogin(), "click");
    settle();
    EXPECT_TRUE(step->launchAtLogin().get_active());
    EXPECT_TRUE(world.loginItems.enabled);
}

} // namespace
} // namespace corvalune::app
