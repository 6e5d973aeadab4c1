// The battery, media and sleep-timer pages and the island's sleep-timer pane, built in-process over a
// private settings file and a sleep timer on fake clocks: what each shows, which controls are there, and
// what each control writes. Screenshots of each are written for a person to look at.
#include "Corvalune/music/extras/BatterySettings.hpp"
#include "Corvalune/music/extras/MediaSettings.hpp"
#include "Corvalune/music/extras/MusicPanes.hpp"
#include "Corvalune/music/extras/SleepTimerView.hpp"

#include "support/FakeScheduler.hpp"
#include "window/GtkWorld.hpp"
#include "window/WindowFakes.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

namespace gt = corvalune::test;
using corvalune::test::find;
using corvalune::test::settle;
using corvalune::test::showsText;
using corvalune::test::WindowWorld;
using nlohmann::json;

// The keys whose values differ between two settings files, with their new values.
json changedKeys(const json& before, const json& after)
{
    // Starting from an empty object means that a run without changes compares equal to
    // json::object() and not to null. A key that was removed from the file is not reported,
    // because the loop walks the keys of the later state.
    json changed = json::object();
    // Before the first write the file reads as null. If it is still null afterwards the result
    // stays empty, and if it has been created meanwhile, each key in it counts as changed.
    if (after.is_object())
        for (auto& [key, value] : after.items())
            if (!before.is_object() || !before.contains(key) || before[key] != value) changed[key] = value;
    return changed;
}

// Runs a user action and returns the keys it changed in the settings file.
json act(WindowWorld& world, const std::function<void()>& action)
{
    // The first reading has to come before the action, and settle() before the second one, so that
    // effects which arrive a little after the click are still counted as part of it.
    const json before = world.onDisk();
    action();
    settle();
    return changedKeys(before, world.onDisk());
}

// Gives the text of the first label that shares the slider's box. If the parent is no box or holds
// no label the result is empty, so a changed layout shows up as a failed text comparison and not
// as a crash.
std::string labelBeside(Gtk::Widget& slider)
{
    auto* box = dynamic_cast<Gtk::Box*>(slider.get_parent());
    if (!box) return "";
    for (auto* child : box->get_children())
        if (auto* label = dynamic_cast<Gtk::Label*>(child)) return label->get_text();
    return "";
}

// Sets a colour as a person would through the chooser. GTK sends "color-set" for a user's choice
// but not for set_rgba(), so the signal is sent by hand here; without it a handler for that signal
// would not run. Channels go from 0 to 1.
void pickColour(Gtk::ColorButton& well, double r, double g, double b)
{
    Gdk::RGBA rgba;
    rgba.set_rgba(r, g, b, 1);
    well.set_rgba(rgba);
    g_signal_emit_by_name(well.gobj(), "color-set");
}

// Asks for mapped and not for visible: a widget can have its own visible flag set while a hidden
// parent keeps it off the screen. This makes sense only once the page is in a shown window.
bool shown(Gtk::Widget& widget) { return widget.get_mapped(); }

// A battery page in a window over its own settings. The world is declared first, so it is built
// before the page that uses its preferences and destroyed after the window. A null `stored` starts
// without a settings file.
struct BatteryPage {
    explicit BatteryPage(const json& stored = nullptr, bool hasBattery = true) : world(stored)
    {
        // Gtk::manage leaves the deletion to the container the page is put into, so `page` is a
        // plain pointer that must not be deleted here.
        page = Gtk::manage(new BatterySettings(*world.preferences, hasBattery));
        window.showView(page);
    }
    WindowWorld world;
    gt::TestWindow window;
    BatterySettings* page = nullptr;
};

// The steps run on one page and build on each other. Each act() is compared with the complete set
// of changed keys, so a control that also wrote some other setting would fail its step.
TEST(BatteryPage, ShowsTheDefaultsAndWritesOnlyWhatIsChanged)
{
    BatteryPage p;
    EXPECT_TRUE(p.world.onDisk().is_null()) << "showing the page writes nothing";
    for (const char* text : {"Charging", "Show the battery when charging starts", "Battery border", "Show", "Thickness",
                             "Colour", "Plug in, and the closed notch shows the charge level for a few seconds."})
        EXPECT_TRUE(showsText(*p.page, text)) << text;
    EXPECT_FALSE(shown(p.page->note()));
    EXPECT_FALSE(shown(p.page->resetButton())) << "the stored colour is the default";
    auto* peek = find<Gtk::Switch>(*p.page, "Show the battery when charging starts");
    ASSERT_NE(peek, nullptr);
    EXPECT_TRUE(peek->get_active());
    // The picker has a visible text and a stored id for each entry: "While plugged in" is read
    // here, whereas the steps below choose by ids such as "pluggedIn", which are also what lands
    // in the file.
    EXPECT_EQ(p.page->modePicker().get_active_text(), "While plugged in");
    auto* slider = find<Gtk::Scale>(*p.page, "Thickness");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(labelBeside(*slider), "2.0 pt");
    gt::screenshot(p.window, "battery-page");

    EXPECT_EQ(act(p.world, [&] { peek->set_active(false); }), (json{{"showChargingPeek", false}}));
    EXPECT_EQ(act(p.world, [&] { p.page->modePicker().set_active_id("always"); }),
              (json{{"batteryBorderMode", "always"}}));
    // The slider's value is snapped before it is stored: 3.4 lies 0.1 from 3.5 and 0.4 from 3.0,
    // so 3.5 is written, and the label has to show the same snapped value.
    EXPECT_EQ(act(p.world, [&] { slider->set_value(3.4); }), (json{{"batteryBorderWidth", 3.5}}));
    EXPECT_EQ(labelBeside(*slider), "3.5 pt");

    // Off: the thickness row is disabled, the colour stays enabled.
    EXPECT_EQ(act(p.world, [&] { p.page->modePicker().set_active_id("off"); }), (json{{"batteryBorderMode", "off"}}));
    // get_sensitive() reads the row's own flag, while is_sensitive() on the colour well also takes
    // its parents into account. The well would therefore fail if a whole section were disabled
    // instead of this one row.
    EXPECT_FALSE(p.page->thicknessRow()->get_sensitive());
    EXPECT_TRUE(p.page->colorWell().is_sensitive());
    EXPECT_EQ(act(p.world, [&] { p.page->modePicker().set_active_id("pluggedIn"); }),
              (json{{"batteryBorderMode", "pluggedIn"}}));
    EXPECT_TRUE(p.page->thicknessRow()->get_sensitive());

    // A picked colour is written in upper-case hex and offers "Reset", which writes the default back.
    EXPECT_EQ(act(p.world, [&] { pickColour(p.page->colorWell(), 1, 0, 0.5); }),
              (json{{"batteryColorHex", "#FF0080"}}));
    EXPECT_TRUE(shown(p.page->resetButton()));
    gt::screenshot(p.window, "battery-page-custom-colour");
    // "Reset" stores the default as an explicit value and does not delete the key. A deleted key
    // would give an empty change set here.
    EXPECT_EQ(act(p.world, [&] { p.page->resetButton().clicked(); }), (json{{"batteryColorHex", "#33DB66"}}));
    EXPECT_FALSE(shown(p.page->resetButton()));
}

TEST(BatteryPage, StoredColoursAndThicknessesAreShownWithoutBeingWritten)
{
    // One stored file and what the page must make of it: whether "Reset" is offered, which colour
    // the well shows and what the thickness label reads.
    struct Row {
        json stored;
        bool reset;
        const char* well; // the well's colour as hex
        const char* thickness;
    };
    // "Reset" depends on the stored text and not on the colour shown: "zzz" falls back to the
    // default green in the well, yet still differs from the default text. Thickness is limited to
    // 1 to 5 points for display, so 9 reads 5.0 and 0.2 reads 1.0.
    const Row rows[] = {
        {{{"batteryColorHex", "#33db66"}}, true, "#33DB66", "2.0 pt"}, // the same green, but not the exact text
        {{{"batteryColorHex", "zzz"}}, true, "#33DB66", "2.0 pt"},
        {{{"batteryColorHex", "#102030"}, {"batteryBorderWidth", 9}}, true, "#102030", "5.0 pt"},
        {{{"batteryBorderWidth", 1}}, false, "#33DB66", "1.0 pt"},
        {{{"batteryBorderWidth", 0.2}}, false, "#33DB66", "1.0 pt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.dump());
        // A new page and settings file for each row, so nothing carries over from the one before.
        BatteryPage p(row.stored);
        EXPECT_EQ(shown(p.page->resetButton()), row.reset);
        const Gdk::RGBA c = p.page->colorWell().get_rgba();
        // The colour goes back through hexString() to be compared as text, which always gives
        // upper-case digits here: the stored "#33db66" comes out as "#33DB66".
        EXPECT_EQ(hexString(Rgb{c.get_red(), c.get_green(), c.get_blue(), 1}), row.well);
        EXPECT_EQ(labelBeside(*find<Gtk::Scale>(*p.page, "Thickness")), row.thickness);
        // Correcting a value for display must not change the file. A stored 9 stays 9 although the
        // slider stands at 5.0, and "zzz" stays as it is until the user picks or resets a colour.
        EXPECT_EQ(p.world.onDisk(), row.stored) << "nothing written";
    }
    // The label applies the limits by itself, without a slider: -3 reads "1.0 pt". Whole numbers
    // keep their decimal, so 2 reads "2.0 pt".
    const std::pair<double, const char*> labels[] = {{1, "1.0 pt"},   {1.5, "1.5 pt"}, {2, "2.0 pt"},
                                                     {4.5, "4.5 pt"}, {5, "5.0 pt"},   {-3, "1.0 pt"}};
    for (const auto& [points, text] : labels) EXPECT_EQ(BatterySettings::thicknessLabel(points), text);
    // Half-point steps, rounded to the nearest: 2.3 is 0.2 below 2.5 and 0.3 above 2.0.
    EXPECT_EQ(BatterySettings::thicknessRule().snap(2.3), 2.5);
}

TEST(BatteryPage, WithoutABatteryEverythingIsDisabledUnderTheNote)
{
    BatteryPage p(nullptr, false);
    EXPECT_TRUE(shown(p.page->note()));
    EXPECT_EQ(p.page->note().get_text(), "This computer has no battery, so none of these apply.");
    EXPECT_FALSE(p.page->modePicker().is_sensitive());
    EXPECT_FALSE(p.page->colorWell().is_sensitive());
    // The switch is still found, so without a battery the controls stay on the page and are merely
    // disabled. is_sensitive() would also report this if the disabling were done on a parent.
    EXPECT_FALSE(find<Gtk::Switch>(*p.page, "Show the battery when charging starts")->is_sensitive());
    gt::screenshot(p.window, "battery-page-no-battery");
}

// Stands in for the system's permission check. A test sets the answer through the public field,
// and isTrusted() hands it back.
class FixedTrust final : public AccessibilityTrust {
public:
    bool trusted = false;
    bool isTrusted() const override { return trusted; }
};

// A media page whose three outside actions only note a word in `calls`, so a test can see which
// were asked for and in what order. The actions capture `this`, so the object has to stay where it
// was built.
struct MediaPage {
    explicit MediaPage(const json& stored = nullptr, bool granted = false) : world(stored)
    {
        // Set before the page is built, so that its first look at the permission already finds the
        // wanted answer. The members below are initialised before this body runs, so `trust`
        // exists here.
        trust->trusted = granted;
        MediaSettings::Actions actions;
        actions.openAccessibilitySettings = [this] { calls.push_back("settings"); };
        actions.revealApp = [this] { calls.push_back("reveal"); };
        actions.openExtensionPage = [this] { calls.push_back("extension"); };
        page = Gtk::manage(new MediaSettings(*world.preferences, trust, actions));
        window.showView(page);
    }
    WindowWorld world;
    std::shared_ptr<FixedTrust> trust = std::make_shared<FixedTrust>();
    std::vector<std::string> calls;
    gt::TestWindow window{840, 1100};
    MediaSettings* page = nullptr;
};

// The status texts for a missing permission. They are kept in one list because the tests check
// them as a group: present without the permission, absent with it and absent when the system
// player is switched off.
const char* const missingTexts[] = {"Accessibility not granted",
                                    "Without it Corvalune can still show which app is playing, but not the track "
                                    "name, timeline or controls.",
                                    "Status updates by itself \u2014 there is nothing to re-check."};
const char* const grantedText = "Accessibility granted \u2014 track names, timeline and controls are available";

TEST(MediaPage, ShowsEverySectionAndWritesEachSwitch)
{
    MediaPage p;
    EXPECT_TRUE(p.world.onDisk().is_null());
    for (const char* text :
         {"Players", "Apple Music", "Spotify", "Browser", "Accept reports from the Chrome extension", "Port",
          "Extension", "Browser playback", "Read and control music tabs directly", "Everything else",
          "Detect anything else that is playing", "Also use media keys when nothing is detected"})
        EXPECT_TRUE(showsText(*p.page, text)) << text;
    for (const char* text : missingTexts) EXPECT_TRUE(showsText(*p.page, text)) << text;
    EXPECT_FALSE(showsText(*p.page, grantedText));
    EXPECT_EQ(p.page->portField().get_text(), "17872") << "no digit grouping";
    EXPECT_TRUE(showsText(*p.page, "Corvalune asks each player what it is playing and passes on your play, pause "
                                   "and skip."));
    for (const auto& text : corvalune::test::texts(*p.page)) EXPECT_EQ(text.find("macOS"), std::string::npos) << text;
    gt::screenshot(p.window, "media-page");

    struct Row {
        const char* label;
        const char* key;
        bool before;
    };
    // `before` is the default with no settings file: the media keys start off and the other three
    // on. Going down the rows leaves scripting switched off, which the check of the hint after the
    // loop relies on.
    const Row rows[] = {{"Apple Music", "enableAppleMusic", true},
                        {"Spotify", "enableSpotify", true},
                        {"Read and control music tabs directly", "enableBrowserScripting", true},
                        {"Also use media keys when nothing is detected", "enableMediaKeys", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto* control = find<Gtk::Switch>(*p.page, row.label);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->get_active(), row.before);
        // Setting the opposite of the default covers both directions, on to off for the first
        // three rows and off to on for the media keys.
        EXPECT_EQ(act(p.world, [&] { control->set_active(!row.before); }), (json{{row.key, !row.before}}));
    }
    // Scripting now off: the Chrome hint went with it.
    EXPECT_FALSE(showsText(*p.page, "Safari has the same switch in its Develop menu."));

    // The buttons of the status do what they say.
    find<Gtk::Button>(*p.page, "Open Accessibility settings")->clicked();
    find<Gtk::Button>(*p.page, "Show Corvalune in Files")->clicked();
    find<Gtk::Button>(*p.page, "Get Corvalune Bridge")->clicked();
    // Comparing the whole list also proves that each click ran its action just once and in the
    // order of the clicks.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"settings", "reveal", "extension"}));
}

TEST(MediaPage, ThePortFieldTakesWholeNumbersWithoutARangeCheck)
{
    MediaPage p;
    Gtk::Entry& port = p.page->portField();
    // Typing writes nothing on the way; Enter commits what stands in the field.
    EXPECT_EQ(act(p.world,
                  [&] {
                      for (const char* typed : {"1", "17", "178", "1787"}) port.set_text(typed);
                  }),
              json::object());
    // Puts a text into the field, presses Enter and returns what was written. As the step above
    // shows that set_text() alone writes nothing, a change found here comes from the activation.
    auto commit = [&](const char* text) {
        return act(p.world, [&] {
            port.set_text(text);
            port.activate();
        });
    };
    // 70000 is above 65535, the highest TCP port number, and is stored all the same: the field
    // checks that the text is a whole number and leaves the range alone.
    EXPECT_EQ(commit("70000"), (json{{"bridgePort", 70000}}));
    // A refused text writes nothing, so 70000 from the step before remains in the file through
    // this commit and the empty one after it.
    EXPECT_EQ(commit("12a"), json::object()) << "not a whole number";
    EXPECT_EQ(commit(""), json::object());
    EXPECT_EQ(commit("8080"), (json{{"bridgePort", 8080}}));

    // The whole text has to be a number: a leading space, a grouping comma or a decimal point
    // gives no value. Zero and negatives pass. The last entry is beyond the largest 64-bit
    // integer, about 9.2e18, and gives no value instead of a wrapped one.
    const std::pair<const char*, std::optional<std::int64_t>> parsed[] = {{"17872", 17872},
                                                                          {"0", 0},
                                                                          {"-5", -5},
                                                                          {"1.5", std::nullopt},
                                                                          {" 80", std::nullopt},
                                                                          {"17,872", std::nullopt},
                                                                          {"99999999999999999999", std::nullopt}};
    for (const auto& [text, value] : parsed) EXPECT_EQ(MediaSettings::parsePort(text), value) << text;

    // Bridge off: neither "Port" nor "Extension" shows; the footer still does.
    auto* bridge = find<Gtk::Switch>(*p.page, "Accept reports from the Chrome extension");
    EXPECT_EQ(act(p.world, [&] { bridge->set_active(false); }), (json{{"enableBrowserBridge", false}}));
    // `port` was taken before the switch was turned off and is still a live widget, so it can be
    // asked whether it is on screen.
    EXPECT_FALSE(shown(port));
    EXPECT_FALSE(showsText(*p.page, "Extension"));
    EXPECT_EQ(find<Gtk::Button>(*p.page, "Get Corvalune Bridge"), nullptr);
    EXPECT_TRUE(showsText(*p.page, "The free Corvalune Bridge extension shows music playing in Chrome, with the exact "
                                   "track, artwork and working controls. Corvalune listens on 127.0.0.1 only \u2014 "
                                   "nothing leaves this computer."));
}

TEST(MediaPage, TheAccessibilityStatusFollowsThePermissionAndTheSystemPlayerSwitch)
{
    {
        MediaPage p(nullptr, true);
        EXPECT_TRUE(showsText(*p.page, grantedText));
        for (const char* text : missingTexts) EXPECT_FALSE(showsText(*p.page, text)) << text;
        EXPECT_EQ(find<Gtk::Button>(*p.page, "Open Accessibility settings"), nullptr);
        gt::screenshot(p.window, "media-page-granted");
    }
    // Here the permission is missing, so the page starts with the missing texts. Once the system
    // player is off, neither these nor the granted text may remain, as the status is tied to that
    // switch.
    MediaPage p;
    auto* system = find<Gtk::Switch>(*p.page, "Detect anything else that is playing");
    EXPECT_EQ(act(p.world, [&] { system->set_active(false); }), (json{{"enableSystemPlayer", false}}));
    EXPECT_FALSE(showsText(*p.page, grantedText));
    for (const char* text : missingTexts) EXPECT_FALSE(showsText(*p.page, text)) << text;
    EXPECT_NE(find<Gtk::Switch>(*p.page, "Also use media keys when nothing is detected"), nullptr);

    // A pair of asterisks turns bold on or off, and characters with a meaning in markup are
    // escaped. The bold opened before "d" has no closing pair, so it is closed at the end of the
    // text, which keeps the markup well formed.
    EXPECT_EQ(MediaSettings::boldMarkup("a **b** <c> & **d"), "a <b>b</b> &lt;c&gt; &amp; <b>d</b>");
}

// The members are declared in the order in which they need each other: the wall clock and the
// timer both run on the one fake scheduler, and the window with the view goes before the timer it
// shows. Advancing the scheduler therefore moves the timer and its clock together.
struct TimerPage {
    test::FakeScheduler scheduler;
    std::shared_ptr<test::SchedulerWallClock> wall = std::make_shared<test::SchedulerWallClock>(scheduler);
    SleepTimer timer{scheduler, wall};
    gt::TestWindow window;
    SleepTimerView* page = nullptr;
    TimerPage()
    {
        page = Gtk::manage(new SleepTimerView(timer));
        window.showView(page);
    }
    // Which of the five choice rows show their checkmark.
    std::vector<bool> checks() const
    {
        // The order follows the page: 15, 30, 45 minutes, 1 hour, end of song. Reading the mapped
        // state tells what is on screen and not merely what was set.
        std::vector<bool> out;
        for (const auto& row : page->choices()) out.push_back(row.check->get_mapped());
        return out;
    }
};

TEST(SleepTimerPage, ChoicesDriveTheTimerAndShowTheirState)
{
    TimerPage p;
    for (const char* text : {"Status", "Pause after", "15 minutes", "30 minutes", "45 minutes", "1 hour",
                             "End of the current song", "Custom", "Custom length", "20 min",
                             "Pauses the music when the time is up \u2014 it never starts it. Quitting Corvalune "
                             "cancels the timer."})
        EXPECT_TRUE(showsText(*p.page, text)) << text;
    EXPECT_EQ(p.page->status().get_text(), "Off");
    EXPECT_FALSE(shown(p.page->turnOff()));
    EXPECT_TRUE(p.page->statusIcon().get_style_context()->has_class("dim-label"));
    EXPECT_EQ(p.checks(), (std::vector<bool>{false, false, false, false, false}));
    gt::screenshot(p.window, "sleep-timer-page-off");

    find<Gtk::Button>(*p.page, "30 minutes")->clicked();
    settle();
    EXPECT_EQ(p.timer.chosenMinutes.get(), 30);
    EXPECT_EQ(p.checks(), (std::vector<bool>{false, true, false, false, false}));
    EXPECT_TRUE(shown(p.page->turnOff()));
    EXPECT_EQ(p.page->status().get_text(), "Pausing in 30:00");
    EXPECT_FALSE(p.page->statusIcon().get_style_context()->has_class("dim-label"));

    // The countdown ticks from the timer's clock: 75 s left reads 1:15.
    p.scheduler.advance(30 * 60 - 75);
    // The text is waited for instead of read once, since the label need not have been updated when
    // advance() returns. The clock has moved 1800 - 75 = 1725 seconds by then.
    EXPECT_TRUE(gt::spinUntil([&] { return p.page->status().get_text() == "Pausing in 1:15"; }));
    gt::screenshot(p.window, "sleep-timer-page-countdown");

    // Chosen while the countdown is still running: the new choice replaces it, so the checkmark
    // moves from the second row to the last.
    find<Gtk::Button>(*p.page, "End of the current song")->clicked();
    settle();
    EXPECT_EQ(p.timer.mode.get(), SleepTimer::Mode::endOfSong());
    EXPECT_EQ(p.checks(), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(p.page->status().get_text(), "Pausing at the end of this song");

    p.page->turnOff().clicked();
    settle();
    EXPECT_EQ(p.timer.mode.get(), SleepTimer::Mode::off());
    EXPECT_FALSE(shown(p.page->turnOff()));
    EXPECT_EQ(p.page->status().get_text(), "Off");
}

TEST(SleepTimerPage, TheCustomStepperStaysWithinItsRangeAndStartsOnlyOnStart)
{
    TimerPage p;
    EXPECT_EQ(p.page->customMinutes(), 20);
    // Steps of five minutes from 20: three presses reach 5, and the other two must leave it there.
    for (int i = 0; i < 5; ++i) p.page->shorter().clicked();
    EXPECT_EQ(p.page->customLength().get_text(), "5 min");
    EXPECT_FALSE(p.page->shorter().is_sensitive());
    EXPECT_EQ(p.timer.mode.get(), SleepTimer::Mode::off()) << "the stepper alone starts nothing";

    struct Row {
        int presses; // of "Longer", from where the previous row left it
        const char* text;
    };
    // Counted from 5 minutes: 11 presses add 55 and give 60, one more gives 65, then 120, 175 and
    // 180. In the last row the button is already disabled, so none of its three presses is made.
    const Row rows[] = {{11, "1 h"}, {1, "1 h 5 min"}, {11, "2 h"}, {11, "2 h 55 min"}, {1, "3 h"}, {3, "3 h"}};
    for (const Row& row : rows) {
        for (int i = 0; i < row.presses; ++i)
            if (p.page->longer().is_sensitive()) p.page->longer().clicked();
        EXPECT_EQ(p.page->customLength().get_text(), row.text);
    }
    EXPECT_FALSE(p.page->longer().is_sensitive());
    EXPECT_EQ(p.page->customMinutes(), 180);

    p.page->start().clicked();
    settle();
    EXPECT_EQ(p.timer.chosenMinutes.get(), 180);
    EXPECT_EQ(p.timer.minutesLeft(), 180);
    // 180 minutes equals none of the presets, so a running custom timer leaves the rows without a
    // checkmark.
    EXPECT_EQ(p.checks(), (std::vector<bool>{false, false, false, false, false}));

    // A custom length equal to a preset checks that preset; a preset leaves the stepper alone.
    for (int i = 0; i < 40; ++i) p.page->shorter().clicked(); // clamped at 5
    // From 180 it takes 35 presses down to reach 5, so the 40 above surely get there. Five presses
    // up then give 5 + 25 = 30.
    for (int i = 0; i < 5; ++i) p.page->longer().clicked();
    EXPECT_EQ(p.page->customLength().get_text(), "30 min");
    p.page->start().clicked();
    settle();
    EXPECT_EQ(p.checks(), (std::vector<bool>{false, true, false, false, false}));
    find<Gtk::Button>(*p.page, "15 minutes")->clicked();
    EXPECT_EQ(p.page->customMinutes(), 30);
}

// The island's pane drawn for each mode, for a person to look at, and one fact each picture must hold:
// something was drawn in the accent on the highlighted capsule only while the timer waits for the song.
TEST(SleepTimerPane, DrawsEachMode)
{
    test::FakeScheduler scheduler;
    auto wall = std::make_shared<test::SchedulerWallClock>(scheduler);
    SleepTimer timer{scheduler, wall};
    const Rgb accent{0.45, 0.55, 0.95, 1};
    // The pane leaves a margin of 12 on each side of the 400 by 126 surface below: 12 + 376 + 12
    // and 12 + 102 + 12.
    const Rect pane{12, 12, 376, 102};
    struct Row {
        const char* name;
        std::function<void()> act;
        bool accentCapsule;
    };
    // The rows share one timer and run in this order, each action replacing the mode the previous
    // one left.
    const Row rows[] = {{"off", [&] { timer.cancel(); }, false},
                        {"countdown", [&] { timer.start(30); }, false},
                        {"end-of-song", [&] { timer.startEndOfSong(); }, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 400, 126);
        auto cr = Cairo::Context::create(surface);
        cr->set_source_rgb(0, 0, 0);
        cr->paint();
        // buttons() decides which buttons there are and how they look, and layout() then fills in
        // their frames. The frames must be set before draw(), and the pixel check below reads them
        // too.
        auto buttons = SleepTimerPane::buttons(timer.mode.get(), timer.chosenMinutes.get());
        SleepTimerPane::layout(buttons, pane);
        SleepTimerPane::draw(cr->cobj(), pane, buttons, timer.mode.get(),
                             SleepTimerPane::status(timer.mode.get(), timer.secondsLeft()), accent);
        // Cairo wants pending drawing flushed before the pixels are read directly through
        // get_data().
        surface->flush();
        // The pixel at the left end of the "End of song" capsule, inside its rounding.
        const Rect& f = buttons[4].frame;
        // The byte offset is the row times the stride plus the column times 4 bytes. The stride
        // comes from the surface, because cairo may pad its rows.
        const unsigned char* px =
            surface->get_data() + static_cast<int>(f.midY()) * surface->get_stride() + static_cast<int>(f.x + 14) * 4;
        // The accent's blue 0.95 is about 242 of 255 and its red 0.45 about 115. The tolerance of
        // 3 takes up rounding.
        const bool isAccent = std::abs(px[0] - 0.95 * 255) < 3 && std::abs(px[2] - 0.45 * 255) < 3; // BGRA
        EXPECT_EQ(isAccent, row.accentCapsule);
        // An unset or empty variable falls back to a "screenshots" folder under the current
        // directory.
        const char* folder = std::getenv("CORVALUNE_SCREENSHOTS");
        std::filesystem::path dir = folder && *folder ? folder : std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(dir);
        surface->write_to_png((dir / (std::string("sleep-timer-pane-") + row.name + ".png")).string());
    }
}

} // namespace
} // namespace corvalune::app
