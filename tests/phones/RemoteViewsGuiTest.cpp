// The terminal and phone views in this process under Xvfb, over a fake daemon link: the Terminal page's
// controls against the settings file, the hooks switch against a temporary Claude Code settings file,
// the Phone section against the controller's status, the pairing dialog, the Home card and the two
// onboarding steps. Screenshots go to $CORVALUNE_SCREENSHOTS when it is set.
// Guards against: a control writing another key or none, stored values outside a control's range being
// rewritten when the page shows, hooks changed when the file cannot be read, the dialog answering with
// the wrong button or text, several dialogs at once, and phone names read as markup.

#include "RemoteFakes.hpp"
#include "support/GdkWrappers.hpp"
#include "support/MainLoop.hpp"

#include "Corvalune/drawing/SymbolImage.hpp"
#include "Corvalune/terminal/ClaudeHooks.hpp"
#include "Corvalune/terminal/TerminalEnvironment.hpp"
#include "Corvalune/terminal/TerminalStatus.hpp"
#include "Corvalune/widgets/SymbolView.hpp"
#include "Corvalune/window/PairingPrompt.hpp"
#include "Corvalune/window/PhoneStep.hpp"
#include "Corvalune/window/TerminalHome.hpp"
#include "Corvalune/window/TerminalSettings.hpp"
#include "Corvalune/window/TerminalStep.hpp"
#include "Corvalune/window/TerminalTexts.hpp"

#include <gtest/gtest.h>

#include <gdkmm/display.h>
#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>
#include <gtkmm/scale.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace corvalune::app {
// Declared here by hand so that GtkSetup can load the window stylesheet. The tests that compare
// resolved fonts depend on it, since without the rules the style classes carry no sizes of their
// own.
extern const char* const windowCss;
} // namespace corvalune::app

namespace corvalune::app::test {
namespace {

namespace fs = std::filesystem;
using corvalune::test::spinUntil;
using Json = nlohmann::json;

// GoogleTest calls SetUp once, before the first test runs. GTK must be initialised before any
// widget is constructed, so this cannot be left to a fixture that some tests would skip.
struct GtkSetup : ::testing::Environment {
    void SetUp() override
    {
        ::setenv("CORVALUNE_VERBOSE", "1", 1);
        // Allocated once and deliberately not deleted, so GTK stays initialised until the process
        // ends and no widget can outlive it.
        static Gtk::Main* main = new Gtk::Main;
        (void)main;
        // The sheet is attached to the screen rather than to one window, so it reaches each
        // toplevel the tests open later, dialogs included, and also labels that are in no window.
        auto css = Gtk::CssProvider::create();
        css->load_from_data(windowCss);
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
};
// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// pointer, so nothing here may delete it.
auto* const gtkSetup = ::testing::AddGlobalTestEnvironment(new GtkSetup);

// Binary mode keeps the bytes exact for the comparisons that check a file was left untouched. A
// file that does not exist gives an empty string and no error.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing or empty file counts as an empty object, so a test can take a "before" state when
// nothing has been written yet. Other text that is not JSON makes the parser throw, which fails
// the test.
Json readJson(const fs::path& file)
{
    auto text = readText(file);
    return text.empty() ? Json::object() : Json::parse(text);
}

// Handles the events that are already waiting and returns without blocking. It does not wait for a
// timer or for something the X server has yet to send; tests that need those use spinUntil with a
// condition.
void settle()
{
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// Shows a widget in a window of its own and waits until it is drawn.
struct Shown {
    Gtk::Window window;
    // The widget belongs to the caller and has to be declared before this object, so that it is
    // still alive when the destructor takes it out of the window.
    Shown(Gtk::Widget& widget, int width, int height)
    {
        window.set_default_size(width, height);
        window.add(widget);
        window.show_all();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function, which
        // GoogleTest does not support in a constructor. A widget that fails to map is reported and
        // the test goes on.
        EXPECT_TRUE(spinUntil([&] { return widget.get_mapped(); }));
        settle();
    }
    // Detaches the widget before the window is destroyed. The test can then destroy the widget
    // itself, or show it again in another window.
    ~Shown() { window.remove(); }
    // Saves the window's picture when screenshots are asked for.
    void shot(const std::string& name)
    {
        const char* folder = std::getenv("CORVALUNE_SCREENSHOTS");
        // Unset and empty both mean that no pictures are wanted.
        if (!folder || !*folder) return;
        // The pixels are read back from the window, so drawing must really have finished: queue a
        // redraw, let it run, flush the pending updates, then wait for the X server to process
        // them. Without these steps the picture could show the state before the last change.
        window.queue_draw();
        settle();
        window.get_window()->process_updates(true);
        Gdk::Display::get_default()->sync();
        settle();
        auto pixbuf = Gdk::Pixbuf::create(window.get_window(), 0, 0, window.get_width(), window.get_height());
        if (pixbuf) pixbuf->save(std::string(folder) + "/" + name + ".png", "png");
    }
};

// The page over a temporary settings file and home.
struct PageRig : Rig {
    // Initialisation follows declaration order: folder comes from the base class, home is built
    // from it and hooks from home. Reordering these members would build a path from one that does
    // not exist yet.
    fs::path home = folder / "home";
    fs::path hooks = home / ".claude" / "settings.json";
    // The page is built over preferences and remote from the base class. Derived members are
    // destroyed first, so both are still alive while the page goes away.
    std::unique_ptr<TerminalSettings> page;

    // Builds the page from fixed inputs instead of the machine's own addresses, fonts and clock.
    // Calling it twice constructs the new page before the old one is released, so a test that
    // wants them strictly one after the other resets page first.
    void build(
        std::function<std::vector<LocalAddresses::Entry>()> addresses =
            [] {
                return std::vector<LocalAddresses::Entry>{{"10.0.0.5", "Wi-Fi or Ethernet"},
                                                          {"100.101.102.103", "Tailscale"}};
            },
        bool hasTailnet = true)
    {
        fs::create_directories(home);
        TerminalSettings::Options options;
        options.hooksFile = hooks;
        options.home = home.string();
        // The list is out of order on purpose and holds the generic "Monospace", so that
        // FontListAndShortcuts can see both the sorting and the dropped entry.
        options.monospacedFonts = [] { return std::vector<std::string>{"Monospace", "Noto Mono", "DejaVu Sans Mono"}; };
        options.phone.addresses = std::move(addresses);
        // A fixed time keeps texts that depend on dates the same on each run. The phones in these
        // tests are stamped 1,797,854,400, which is 2,145,600 seconds, or nearly 25 days, before
        // this.
        options.phone.now = [] { return 1'800'000'000.0; };
        options.phone.hasTailnet = hasTailnet;
        // Records the address instead of opening a browser. The lambda holds a pointer to this
        // rig, so the rig must stay where it is while the page lives.
        options.phone.openAddress = [this](const std::string& address) { opened.push_back(address); };
        page = std::make_unique<TerminalSettings>(preferences, *remote, options);
    }
    std::vector<std::string> opened;
};

// Looks at direct children and gives null when none of them is a scale. Wrapping the scale in
// another container would therefore break the tests that use this.
Gtk::Scale* scaleIn(Gtk::Box* box)
{
    for (auto* child : box->get_children())
        if (auto* scale = dynamic_cast<Gtk::Scale*>(child)) return scale;
    return nullptr;
}

// Each case operates one control and then compares the whole settings file, so that a control
// writing a second key fails as surely as one writing the wrong key.
TEST(TerminalPage, EachControlWritesExactlyItsKey)
{
    struct Case {
        const char* name;
        // Receives the rig as well as the page, because the cases that choose a folder need the
        // temporary home's path.
        std::function<void(TerminalSettings&, PageRig&)> act;
        const char* key;
        Json value;
    };
    // Some expected values differ from what is put in, which pins down the conversion: a width of
    // 777 is stored as 780, a height of 0 as the lower limit 260, and a folder inside the home as
    // a path starting with "~". JSON numbers compare by value, so 9000 matches whether it was
    // stored as an integer or as a floating-point number.
    const Case cases[] = {
        {"type straight away off", [](TerminalSettings& p, PageRig&) { p.focusSwitch->set_active(false); },
         "terminal.focusOnOpen", false},
        {"hot key off", [](TerminalSettings& p, PageRig&) { p.hotKeySwitch->set_active(false); }, "terminal.modeHotKey",
         "off"},
        {"theme Midnight", [](TerminalSettings& p, PageRig&) { p.themeCombo->set_active_id("midnight"); },
         "terminal.theme", "midnight"},
        {"cursor Bar", [](TerminalSettings& p, PageRig&) { p.cursorCombo->set_active_id("bar"); },
         "terminal.cursorShape", "bar"},
        {"blinking off", [](TerminalSettings& p, PageRig&) { p.blinkSwitch->set_active(false); },
         "terminal.cursorBlink", false},
        {"alt as meta off", [](TerminalSettings& p, PageRig&) { p.metaSwitch->set_active(false); },
         "terminal.optionAsMeta", false},
        {"shell", [](TerminalSettings& p, PageRig&) { p.shellEntry->set_text("/bin/sh"); }, "terminal.shellOverride",
         "/bin/sh"},
        {"start in typed", [](TerminalSettings& p, PageRig&) { p.startEntry->set_text("/tmp"); },
         "terminal.startDirectory", "/tmp"},
        {"start in chosen inside home",
         [](TerminalSettings& p, PageRig& r) { p.startDirectoryChosen((r.home / "proj").string()); },
         "terminal.startDirectory", "~/proj"},
        {"start in chosen as home", [](TerminalSettings& p, PageRig& r) { p.startDirectoryChosen(r.home.string()); },
         "terminal.startDirectory", "~"},
        {"width to 777", [](TerminalSettings& p, PageRig&) { scaleIn(p.widthSlider)->set_value(777); },
         "terminal.width", 780.0},
        {"height to 0", [](TerminalSettings& p, PageRig&) { scaleIn(p.heightSlider)->set_value(0); }, "terminal.height",
         260.0},
        {"font size up", [](TerminalSettings& p, PageRig&) { p.fontSizeStepper->increment().clicked(); },
         "terminal.fontSize", 13.0},
        {"scrollback down", [](TerminalSettings& p, PageRig&) { p.scrollbackStepper->decrement().clicked(); },
         "terminal.scrollback", 9000},
        {"font DejaVu", [](TerminalSettings& p, PageRig&) { p.fontCombo->set_active_id("DejaVu Sans Mono"); },
         "terminal.fontName", "DejaVu Sans Mono"},
        {"phone access on", [](TerminalSettings& p, PageRig&) { p.phone->accessSwitch().set_active(true); },
         "terminal.phoneAccess", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so a key written by one control cannot hide or cause a
        // difference in the next.
        PageRig rig;
        rig.build();
        Shown shown(*rig.page, 640, 900);
        // Taken after the page is on screen, so that the comparison below covers just what the
        // control wrote. Writes caused by showing the page are checked in the next test.
        const Json before = readJson(rig.defaults.path());
        c.act(*rig.page, rig);
        settle();
        Json after = readJson(rig.defaults.path());
        // Fatal, because indexing a missing key in a mutable JSON object would insert a null and
        // muddle the comparison that follows.
        ASSERT_TRUE(after.contains(c.key)) << after.dump();
        EXPECT_EQ(after[c.key], c.value);
        after.erase(c.key);
        Json rest = before;
        // The key is removed from both sides, since it may have been in the file before as well.
        // What remains has to be identical.
        rest.erase(c.key);
        EXPECT_EQ(after, rest) << "no other key written";
    }
}

// Showing a control often sets its value, and that can fire the same signal as a user's change.
// This test makes sure that limiting a stored value for display does not write the limited value
// back.
TEST(TerminalPage, StoredValuesOutsideTheRangesAreShownAndKept)
{
    PageRig rig;
    {
        std::ofstream(rig.folder / "settings.json")
            << R"({"terminal.width":2000,"terminal.height":100,"terminal.fontSize":30,"terminal.scrollback":0,)"
               R"("terminal.theme":"nope","terminal.fontName":"NoSuchFont"})";
    }
    // The rig's own preferences were constructed before this file was written, so a second set is
    // loaded from it here.
    UserDefaults defaults(rig.folder / "settings.json");
    NotificationCenter center;
    TerminalPreferences preferences(defaults, center);
    // The raw text is kept rather than parsed JSON, so that a rewrite with equal values but
    // different formatting is noticed too.
    const std::string bytes = readText(defaults.path());
    TerminalSettings::Options options;
    options.hooksFile = rig.hooks;
    options.monospacedFonts = [] { return std::vector<std::string>{"DejaVu Sans Mono"}; };
    TerminalSettings page(preferences, *rig.remote, options);
    Shown shown(page, 640, 900);
    EXPECT_EQ(readText(defaults.path()), bytes);
    // Returns the text of the first label directly inside the box, or an empty string, which fails
    // the comparisons below instead of crashing.
    auto labelIn = [](Gtk::Box* box) {
        for (auto* child : box->get_children())
            if (auto* label = dynamic_cast<Gtk::Label*>(child)) return std::string(label->get_text());
        return std::string();
    };
    // Each label tells what the terminal uses: the panel size and font size clamped, at least 1000 lines.
    EXPECT_EQ(labelIn(page.widthSlider), "1400 pt");
    EXPECT_EQ(preferences.size().width, 1400);
    EXPECT_EQ(labelIn(page.heightSlider), "260 pt");
    EXPECT_EQ(preferences.size().height, 260);
    EXPECT_EQ(page.fontSizeStepper->valueLabel().get_text(), "24 pt");
    EXPECT_EQ(preferences.font().size, 24);
    EXPECT_EQ(page.scrollbackStepper->valueLabel().get_text(), "1000 lines");
    EXPECT_EQ(TerminalPreferences::scrollbackLines(preferences.scrollback.get()), 1000);
    // Row -1 means that nothing is selected. An unknown theme or font leaves its box blank;
    // choosing some other entry for it would risk storing that entry over the user's value.
    EXPECT_EQ(page.themeCombo->get_active_row_number(), -1);
    EXPECT_EQ(page.fontCombo->get_active_row_number(), -1);
    EXPECT_FALSE(page.fontSizeStepper->increment().get_sensitive()) << "above the range: only down";
    EXPECT_TRUE(page.fontSizeStepper->decrement().get_sensitive());
    // Stepping from an outside value lands inside the range.
    page.fontSizeStepper->decrement().clicked();
    // The stored size is 30 and the range ends at 24, so one press down must give exactly 24, not
    // a number slightly below 30 that is still out of range.
    EXPECT_EQ(preferences.fontSize.get(), 24);
}

// Covers both ends of both steppers: 9 to 24 for the font size and 1000 to 100000 for the
// scrollback. The first pair is set before the page exists, the second while it is showing.
TEST(TerminalPage, SteppersStopAtTheirEnds)
{
    PageRig rig;
    rig.preferences.fontSize = 24;
    rig.preferences.scrollback = 1000;
    rig.build();
    Shown shown(*rig.page, 640, 900);
    EXPECT_FALSE(rig.page->fontSizeStepper->increment().get_sensitive());
    EXPECT_FALSE(rig.page->scrollbackStepper->decrement().get_sensitive());
    // There is no settle() between these changes and the checks, so the page has to follow a
    // changed preference at once, within the assignment itself.
    rig.preferences.fontSize = 9;
    rig.preferences.scrollback = 100000;
    EXPECT_FALSE(rig.page->fontSizeStepper->decrement().get_sensitive());
    EXPECT_FALSE(rig.page->scrollbackStepper->increment().get_sensitive());
    EXPECT_EQ(rig.page->fontSizeStepper->valueLabel().get_text(), "9 pt");
}

// The real danger is a handler left connected to a destroyed page, which would touch freed memory
// when a setting changes. The final comparison merely confirms that the change arrived; reaching
// it without a crash is the point.
TEST(TerminalPage, SettingsChangedAfterThePageIsGoneReachNothing)
{
    PageRig rig;
    for (int shown = 0; shown < 2; ++shown) {
        rig.build();
        {
            // The inner scope ends the window first, so the page is out of it by the time it is
            // reset.
            Shown window(*rig.page, 640, 900);
        }
        rig.page.reset();
    }
    // The window builds a new page each time; the old ones must not hear these.
    rig.preferences.fontSize = 15;
    rig.preferences.scrollback = 5000;
    rig.preferences.phoneAccess = true;
    rig.preferences.width = 900;
    // A daemon status travels by another route than the preferences, so it is sent too.
    rig.remote->handle(statusFrame(listening()));
    settle();
    EXPECT_EQ(rig.preferences.fontSize.get(), 15);
}

TEST(TerminalPage, FontListAndShortcuts)
{
    PageRig rig;
    rig.build();
    Shown shown(*rig.page, 640, 900);
    std::vector<std::string> fonts;
    auto model = rig.page->fontCombo->get_model();
    for (auto& row : model->children()) {
        Glib::ustring text;
        // Column 0 of the box's model holds the text the user sees. Reading the model gives the
        // entries in display order without opening the list.
        row.get_value(0, text);
        fonts.push_back(text);
    }
    // "System monospace" comes first, the plain "Monospace" that was supplied is gone, and the
    // other two are sorted by name although they were supplied the other way round.
    EXPECT_EQ(fonts, (std::vector<std::string>{"System monospace", "DejaVu Sans Mono", "Noto Mono"}));
    // The placeholders show what an empty field stands for: the login shell, and the home folder
    // as the starting place.
    EXPECT_EQ(rig.page->shellEntry->get_placeholder_text(), TerminalEnvironment::loginShell());
    EXPECT_EQ(rig.page->startEntry->get_placeholder_text(), "~");
}

// The hooks switch against a Claude Code settings file in a temporary home.
TEST(TerminalPage, HooksSwitch)
{
    PageRig rig;
    fs::create_directories(rig.hooks.parent_path());
    // The unrelated "model" key stands for the user's own settings. It must survive both adding
    // and removing the hooks.
    std::ofstream(rig.hooks) << R"({"model":"opus"})";
    rig.build();
    Shown shown(*rig.page, 640, 900);
    EXPECT_FALSE(rig.page->claudeSwitch->get_active());
    // GoogleTest allows one stderr capture at a time, so each capture is collected before the next
    // begins. The switch has to do its work inside set_active, because no events are run before
    // the log is read.
    testing::internal::CaptureStderr();
    rig.page->claudeSwitch->set_active(true);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Claude Code hooks added"), std::string::npos) << log;
    EXPECT_TRUE(ClaudeHooks::isInstalled(readJson(rig.hooks)));
    EXPECT_EQ(readJson(rig.hooks)["model"], "opus");
    // The backup must hold the original bytes, not a reformatted copy of the same values.
    EXPECT_EQ(readText(ClaudeHooks::backupPath(rig.hooks)), R"({"model":"opus"})");
    EXPECT_TRUE(rig.page->claudeSwitch->get_active());
    EXPECT_FALSE(rig.page->claudeError->get_visible());

    testing::internal::CaptureStderr();
    rig.page->claudeSwitch->set_active(false);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Claude Code hooks removed"), std::string::npos) << log;
    // The whole object is compared, so an empty "hooks" entry left behind after removal would fail
    // here.
    EXPECT_EQ(readJson(rig.hooks), (Json{{"model", "opus"}}));
    EXPECT_FALSE(rig.page->claudeSwitch->get_active());
}

TEST(TerminalPage, UnreadableHooksFileShowsTheErrorAndChangesNothing)
{
    PageRig rig;
    fs::create_directories(rig.hooks.parent_path());
    // A lone opening brace is incomplete JSON. It is also easy to recognise afterwards, should
    // something have overwritten it.
    std::ofstream(rig.hooks) << "{";
    rig.build();
    Shown shown(*rig.page, 640, 900);
    const std::string error = "Could not read ~/.claude/settings.json: it is not valid JSON";
    EXPECT_FALSE(rig.page->claudeSwitch->get_active());
    EXPECT_TRUE(rig.page->claudeError->get_visible());
    EXPECT_EQ(rig.page->claudeError->get_text(), error);
    EXPECT_TRUE(rig.page->claudeError->get_style_context()->has_class("cv-red"));
    // An attempt to turn the hooks on must be refused: the switch falls back to off, the message
    // stays, the file keeps its single byte and no backup appears.
    rig.page->claudeSwitch->set_active(true);
    EXPECT_FALSE(rig.page->claudeSwitch->get_active()) << "the switch shows the file";
    EXPECT_EQ(rig.page->claudeError->get_text(), error);
    EXPECT_EQ(readText(rig.hooks), "{");
    EXPECT_FALSE(fs::exists(ClaudeHooks::backupPath(rig.hooks)));

    // The page reads the file again each time it shows.
    std::ofstream(rig.hooks, std::ios::trunc) << ClaudeHooks::installing(Json::object()).dump();
    // Hiding and showing the window maps the page again, which is what makes it read the file. The
    // result is awaited because mapping goes through the event loop.
    shown.window.hide();
    shown.window.show_all();
    ASSERT_TRUE(spinUntil([&] { return rig.page->claudeSwitch->get_active(); }));
    EXPECT_FALSE(rig.page->claudeError->get_visible());
}

// A hot key that does nothing never reads as one that works: the row says why, and says nothing while the
// key works or is switched off.
TEST(TerminalPage, AHotKeyThatCouldNotBeBoundSaysSoUnderItsRow)
{
    PageRig rig;
    rig.build();
    Shown shown(*rig.page, 640, 900);
    // This value is shared by the whole process, not owned by the rig, so whatever is stored here
    // stays for later tests until it is set again.
    Published<HotKeyBinding>& binding = hotKeyBinding();
    binding = HotKeyBinding::bound;
    EXPECT_FALSE(rig.page->hotKeyError->get_visible());
    struct Row {
        HotKeyBinding binding;
        bool keyOn;
        const char* starts; // empty: nothing shown
    };
    const Row rows[] = {
        {HotKeyBinding::taken, true, "Ctrl+Space is taken by another app"},
        {HotKeyBinding::unsupported, true, "This desktop lets no app take Ctrl+Space."},
        {HotKeyBinding::taken, false, ""},
        {HotKeyBinding::bound, true, ""},
    };
    // The same binding, taken, appears with the key on and with it off, which shows that the
    // message depends on both values and not on the binding alone.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.starts) + (row.keyOn ? " on" : " off"));
        binding = row.binding;
        rig.preferences.modeHotKey =
            row.keyOn ? TerminalPreferences::HotKeyPreset::controlSpace : TerminalPreferences::HotKeyPreset::off;
        const std::string starts = row.starts;
        EXPECT_EQ(rig.page->hotKeyError->get_visible(), !starts.empty());
        // Compares just the beginning of the message. For the rows with an empty text this
        // comparison holds trivially, so there the visibility check above does the work.
        EXPECT_EQ(rig.page->hotKeyError->get_text().substr(0, starts.size()), starts);
        if (row.binding == HotKeyBinding::taken && row.keyOn) shown.shot("terminal-hot-key-taken");
    }
    // Puts the shared value back to off, so that the Home card tests do not start with a binding
    // left over from here.
    binding = HotKeyBinding::off;
}

TEST(TerminalPage, FailedWriteKeepsItsTextAfterTheReRead)
{
    PageRig rig;
    fs::create_directories(rig.home);
    // A plain file stands where the settings folder should be, so nothing can be created beneath
    // it. Unlike removed write permission, this also fails for a test running as root.
    std::ofstream(rig.home / ".claude") << "not a folder";
    rig.build();
    Shown shown(*rig.page, 640, 900);
    rig.page->claudeSwitch->set_active(true);
    // The switch must return to off and yet the message must stay. Refreshing the switch from the
    // file may not clear the error the write has just produced.
    EXPECT_FALSE(rig.page->claudeSwitch->get_active());
    EXPECT_TRUE(rig.page->claudeError->get_visible());
    EXPECT_NE(rig.page->claudeError->get_text().find("Could not"), std::string::npos)
        << rig.page->claudeError->get_text();
}

// Gives the titles in the order the section lists its rows, so one comparison checks content,
// order and count together.
std::vector<std::string> rowTitles(PhoneSettingsSection& section)
{
    std::vector<std::string> out;
    for (auto* view : section.rowViews()) out.push_back(view->title().get_text());
    return out;
}

// Follows one section through its whole life on a single page: off, waiting for the daemon,
// listening, pairing, removing a phone and signing in. The steps build on each other, so their
// order matters.
TEST(PhoneSection, FollowsTheSettingsAndTheStatus)
{
    PageRig rig;
    rig.link->daemonRunning = true;
    rig.remote->start();
    ASSERT_TRUE(rig.link->connect(false));
    rig.link->announce();
    rig.build();
    Shown shown(*rig.page, 640, 960);
    // The Phone section at the top of the view, for the pictures.
    rig.page->get_vadjustment()->set_value(rig.page->phone->get_allocation().get_y() - 200);
    auto& phone = *rig.page->phone;
    EXPECT_TRUE(rowTitles(phone).empty()) << "off: only the switch";
    EXPECT_FALSE(phone.anywhere().toggleRow().get_visible());
    shown.shot("terminal-page-phone-off");

    phone.accessSwitch().set_active(true);
    // Two different functions: the rig's own settle, then the one in this file that drains the GTK
    // events.
    rig.settle();
    settle();
    EXPECT_EQ(rowTitles(phone), (std::vector<std::string>{"Status", "No phones paired yet."}));
    EXPECT_EQ(phone.rowViews()[0]->value().get_text(), "Starting…");
    EXPECT_TRUE(phone.anywhere().toggleRow().get_visible());

    auto status = listening();
    status.macName = "<b>Studio</b>";
    // The tags and the ampersand would vanish or break the label if the name were parsed as Pango
    // markup. They have to appear literally in the title.
    TermProtocol::PairedPhone anna{Uuid::random(), "Anna’s <i>phone</i> & co", 1'797'854'400, std::nullopt, true};
    status.phones = {anna};
    rig.remote->handle(statusFrame(status));
    settle();
    // The order is the status, the pairing row, one row for each local address, then the phones.
    // With the rig's two addresses the first phone is at index 4, which the later lines rely on.
    EXPECT_EQ(rowTitles(phone), (std::vector<std::string>{"Status", "Add a phone", "10.0.0.5", "100.101.102.103",
                                                          "Anna’s <i>phone</i> & co"}));
    EXPECT_EQ(phone.rowViews()[0]->value().get_text(), "Listening as “<b>Studio</b>”, port 47863");
    EXPECT_EQ(phone.rowViews()[4]->subtitle().get_text(), "Connected now");
    shown.shot("terminal-page-phone-listening");

    // Pairing: the button asks, the countdown replaces it, Stop ends it; the row keeps its widget.
    rig.link->sent.clear();
    // The pointer is kept across the next status on purpose. If the section rebuilt its rows
    // instead of updating them, a click in progress or the keyboard focus would be lost.
    auto* pairingRow = phone.rowViews()[1];
    pairingRow->button().clicked();
    // Compared with the expected configuration after Stop below, just the second argument differs:
    // true asks for pairing and false ends it.
    EXPECT_EQ(rig.link->configs(), (std::vector<TermProtocol::RemoteConfig>{config(true, true, false)}));
    rig.remote->handle(statusFrame([&] {
        auto s = status;
        // Works on a copy, so the outer status keeps no countdown for the steps that follow. 125
        // seconds are 2 minutes and 5 seconds, shown as 2:05.
        s.pairingSecondsLeft = 125;
        return s;
    }()));
    settle();
    EXPECT_EQ(phone.rowViews()[1], pairingRow);
    EXPECT_EQ(pairingRow->title().get_text(), "Waiting for a phone to pair…");
    EXPECT_EQ(pairingRow->subtitle().get_text(),
              "Open the Corvalune app on the phone and tap this computer. 2:05 left.");
    EXPECT_EQ(pairingRow->button().get_label(), "Stop");
    // Emptied before each press, so the list holds nothing but what that press sent.
    rig.link->sent.clear();
    pairingRow->button().clicked();
    EXPECT_EQ(rig.link->configs(), (std::vector<TermProtocol::RemoteConfig>{config(true, false, false)}));

    // Remove asks the daemon and leaves the row until the next status.
    rig.link->sent.clear();
    phone.rowViews()[4]->button().clicked();
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(rig.link->sent.size(), 1u);
    EXPECT_EQ(TermProtocol::decode<TermProtocol::Revoke>(rig.link->sent[0].payload)->phoneId, anna.id);
    // The daemon owns the list of phones. Until it reports the removal the row stays, so the page
    // does not claim something that may not have happened.
    EXPECT_EQ(rowTitles(phone).back(), "Anna’s <i>phone</i> & co");

    // Tailnet: a sign-in address other than a web page is never opened.
    rig.preferences.phoneAnywhere = true;
    for (const auto& [address, opens] :
         std::vector<std::pair<std::string, bool>>{{"file:///etc/passwd", false}, {"https://login.example/a", true}}) {
        auto s = status;
        s.tailnet = TermProtocol::TailnetStatus{"NeedsLogin", address, {}, {}, {}, {}};
        rig.remote->handle(statusFrame(s));
        settle();
        // Looked up by id instead of by index, as the position depends on how many other rows
        // there are.
        PhoneRowView* tailnet = nullptr;
        for (auto* view : phone.rowViews())
            if (view->row().id == "tailnet") tailnet = view;
        ASSERT_TRUE(tailnet);
        EXPECT_EQ(tailnet->button().get_sensitive(), opens) << address;
        rig.opened.clear();
        // GTK emits the signal from this call even when the button is insensitive. The file
        // address therefore tests the handler's own refusal, not just the greyed-out button.
        tailnet->button().clicked();
        EXPECT_EQ(rig.opened.size(), opens ? 1u : 0u) << address;
    }
}

// A build without the tailnet node still shows the switch, so a stored "on" can be seen and switched off,
// and its state row carries the daemon's error in red.
TEST(PhoneSection, WithoutTheTailnetNodeTheSwitchStaysWithTheDaemonsError)
{
    PageRig rig;
    rig.preferences.phoneAccess = true;
    // Set before the page is built, so this is the case of a stored "on" meeting a build that
    // cannot honour it.
    rig.preferences.phoneAnywhere = true;
    rig.build([] { return std::vector<LocalAddresses::Entry>{}; }, false);
    Shown shown(*rig.page, 640, 900);
    auto status = listening();
    status.tailnet =
        TermProtocol::TailnetStatus{"Error", {}, {}, {}, {}, "This build of Corvalune has no built-in Tailscale."};
    rig.remote->handle(statusFrame(status));
    settle();
    auto& phone = *rig.page->phone;
    rig.page->get_vadjustment()->set_value(phone.get_allocation().get_y() - 200);
    settle();
    shown.shot("terminal-page-phone-no-tailnet");
    EXPECT_TRUE(phone.anywhere().toggleRow().get_visible());
    EXPECT_TRUE(phone.anywhere().toggle().get_active());
    PhoneRowView* tailnet = nullptr;
    for (auto* view : phone.rowViews())
        if (view->row().id == "tailnet") tailnet = view;
    ASSERT_TRUE(tailnet);
    // The daemon's error becomes the title of the row itself, so the reason is read where the
    // state would normally stand.
    EXPECT_EQ(tailnet->row().title, "This build of Corvalune has no built-in Tailscale.");
    EXPECT_EQ(tailnet->row().style, PhoneRows::Style::red);
    EXPECT_EQ(std::string(phone.footer().get_text()).find("Tailscale"), std::string::npos);

    // Switched off: written, and the state row goes.
    phone.anywhere().toggle().set_active(false);
    settle();
    EXPECT_FALSE(rig.preferences.phoneAnywhere.get());
    EXPECT_EQ(readJson(rig.defaults.path())["terminal.phoneAnywhere"], false);
    // No new status has been sent, and the last one still carries the tailnet error. The row must
    // disappear because of the local setting alone.
    for (auto* view : phone.rowViews()) EXPECT_NE(view->row().id, "tailnet");
    EXPECT_TRUE(phone.anywhere().toggleRow().get_visible());
}

TEST(PhoneSection, APhoneListedTwiceShowsOnce)
{
    PageRig rig;
    rig.preferences.phoneAccess = true;
    // No local addresses, so the expected lists contain just the status, the pairing row and the
    // phones.
    rig.build([] { return std::vector<LocalAddresses::Entry>{}; });
    Shown shown(*rig.page, 640, 900);
    TermProtocol::PairedPhone anna{Uuid::random(), "Anna", 1'797'854'400, std::nullopt, false};
    TermProtocol::PairedPhone ben{Uuid::random(), "Ben", 1'797'854'400, std::nullopt, true};
    // Each status in turn, the later ones reordering the rows already drawn.
    struct Case {
        std::vector<TermProtocol::PairedPhone> phones;
        std::vector<std::string> titles;
    };
    // The first appearance decides the place: Ben, Anna, Ben, Anna gives Ben, Anna. The cases run
    // on one page in this order, so between them rows are added, swapped and removed while already
    // drawn.
    const Case cases[] = {
        {{anna, anna}, {"Status", "Add a phone", "Anna"}},
        {{anna, ben, anna}, {"Status", "Add a phone", "Anna", "Ben"}},
        {{ben, anna, ben, anna}, {"Status", "Add a phone", "Ben", "Anna"}},
        {{anna}, {"Status", "Add a phone", "Anna"}},
    };
    for (const auto& c : cases) {
        auto status = listening();
        status.phones = c.phones;
        rig.remote->handle(statusFrame(status));
        settle();
        EXPECT_EQ(rowTitles(*rig.page->phone), c.titles);
    }
}

// Each case opens a new dialog, checks its texts and then answers it in another way: the Return
// key, the Pair button, the Deny button, or closing it. All but the first two must count as a
// refusal.
TEST(PairingDialog, TextsButtonsAndAnswers)
{
    struct Case {
        const char* typed;
        std::function<void(PairingPrompt&)> press;
        bool pressedPair;
    };
    const Case cases[] = {
        {"123456", [](PairingPrompt& p) { p.codeField()->activate(); }, true}, // Return
        {"123 456", [](PairingPrompt& p) { p.dialog()->response(Gtk::RESPONSE_ACCEPT); }, true},
        {"123456", [](PairingPrompt& p) { p.dialog()->response(Gtk::RESPONSE_REJECT); }, false},
        {"", [](PairingPrompt& p) { p.dialog()->response(Gtk::RESPONSE_DELETE_EVENT); }, false}, // Escape, close
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Empty until the callback runs, so a missing answer can be told from a refusal. It is
        // declared before the prompt, so it is still alive if destroying the prompt were to run
        // the callback.
        std::optional<std::pair<bool, std::string>> answer;
        PairingPrompt prompt;
        TermProtocol::PairPrompt question{Uuid::random(), "<b>Anna’s</b> phone", "123456"};
        prompt.ask(question, [&](bool pair, const std::string& typed) { answer = {pair, typed}; });
        ASSERT_TRUE(prompt.dialog());
        ASSERT_TRUE(spinUntil([&] { return prompt.dialog()->get_mapped(); }));
        EXPECT_EQ(prompt.dialog()->property_text().get_value(), "Pair “<b>Anna’s</b> phone”?");
        // With markup switched off, the tags in the phone's name are shown as typed characters.
        EXPECT_FALSE(prompt.dialog()->property_use_markup().get_value());
        EXPECT_EQ(prompt.dialog()->property_secondary_text().get_value(), PairingPrompt::informativeText());
        EXPECT_EQ(prompt.codeField()->get_placeholder_text(), "000 000");
        EXPECT_TRUE(prompt.codeField()->is_focus());
        // The field has no visible label of its own, so the accessible name is what a screen
        // reader announces.
        EXPECT_EQ(prompt.codeField()->get_accessible()->get_name(), "Pairing code");
        std::vector<std::string> buttons;
        for (auto* child : prompt.dialog()->get_action_area()->get_children())
            if (auto* button = dynamic_cast<Gtk::Button*>(child)) buttons.push_back(button->get_label());
        EXPECT_EQ(buttons, (std::vector<std::string>{"Deny", "Pair"}));
        prompt.codeField()->set_text(c.typed);
        c.press(prompt);
        // Return presses the default button, which answers once its press has been shown.
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->first, c.pressedPair);
        // The dialog hands the text back as typed, with the space in "123 456" kept. Comparing it
        // with the code is left to the one who asked.
        EXPECT_EQ(answer->second, c.typed);
        EXPECT_FALSE(prompt.dialog());
    }
}

// Without a window manager (as here) nobody places a dialog but the app itself.
TEST(PairingDialog, CentredOnAndTransientForTheWindowItBelongsTo)
{
    Gtk::Window parent;
    parent.set_title("Settings");
    parent.set_default_size(840, 660);
    parent.move(300, 150);
    parent.show_all();
    ASSERT_TRUE(spinUntil([&] { return parent.get_mapped(); }));
    settle();
    PairingPrompt prompt([&parent] { return &parent; });
    // The origin is in root-window coordinates, so the centres of two windows can be compared
    // directly. The parent, 840 by 660 at 300, 150, has its centre at 720, 480 if it is placed as
    // requested.
    auto centreOf = [](Gtk::Window& window) {
        int x = 0, y = 0;
        window.get_window()->get_origin(x, y);
        return std::pair{x + window.get_width() / 2, y + window.get_height() / 2};
    };
    // Used for both the question and the mismatch alert. A fatal failure in here leaves just the
    // lambda, and the test goes on after it.
    auto check = [&](Gtk::Window& dialog) {
        ASSERT_TRUE(spinUntil([&] { return dialog.get_mapped(); }));
        settle();
        // A move made while the dialog maps has to reach the X server and come back as an event
        // before the position can be trusted, hence the sync between two rounds of events.
        Gdk::Display::get_default()->sync();
        settle();
        EXPECT_EQ(dialog.get_transient_for(), &parent);
        const auto [px, py] = centreOf(parent);
        const auto [dx, dy] = centreOf(dialog);
        // Two pixels of tolerance absorb the halves lost when an odd width or height is divided.
        EXPECT_NEAR(dx, px, 2) << dialog.get_title();
        EXPECT_NEAR(dy, py, 2) << dialog.get_title();
    };
    prompt.ask({Uuid::random(), "Anna’s phone", "123456"}, [](bool, const std::string&) {});
    ASSERT_TRUE(prompt.dialog());
    check(*prompt.dialog());
    prompt.codeField()->set_text("654321");
    prompt.showMismatch();
    ASSERT_TRUE(prompt.mismatchAlert());
    check(*prompt.mismatchAlert());
    // The alert opened while the question was still standing, so it is closed first and the
    // question after it. Neither may stay on screen for the tests that follow.
    prompt.mismatchAlert()->response(Gtk::RESPONSE_OK);
    prompt.dialog()->response(Gtk::RESPONSE_REJECT);
    settle();
}

// With the app window not on screen the dialog stands alone in the middle of the screen, whatever other
// windows the toolkit keeps (an offscreen one is a toplevel too, but cannot be anybody's parent on X).
TEST(PairingDialog, WithoutTheAppWindowCentredOnTheScreen)
{
    Gtk::OffscreenWindow offscreen;
    Gtk::Label content("drawn offscreen");
    offscreen.add(content);
    offscreen.show_all();
    settle();
    // Made without a function that supplies a parent window, so the prompt has to find out by
    // itself that there is none it can use.
    PairingPrompt prompt;
    prompt.ask({Uuid::random(), "Anna’s phone", "123456"}, [](bool, const std::string&) {});
    ASSERT_TRUE(prompt.dialog());
    Gtk::MessageDialog& dialog = *prompt.dialog();
    ASSERT_TRUE(spinUntil([&] { return dialog.get_mapped(); }));
    settle();
    Gdk::Display::get_default()->sync();
    settle();
    EXPECT_EQ(dialog.get_transient_for(), nullptr);
    int x = 0, y = 0;
    dialog.get_window()->get_origin(x, y);
    auto screen = Gdk::Screen::get_default();
    EXPECT_NEAR(x + dialog.get_width() / 2, screen->get_width() / 2, 2);
    EXPECT_NEAR(y + dialog.get_height() / 2, screen->get_height() / 2, 2);
    dialog.response(Gtk::RESPONSE_REJECT);
    settle();
}

// Two phones may ask one after the other. The first question must not stay unanswered, and its
// dialog must not stay on screen where the user could approve the wrong phone.
TEST(PairingDialog, ANewQuestionClosesTheOldAsDeny)
{
    std::vector<std::pair<bool, std::string>> answers;
    PairingPrompt prompt;
    auto record = [&](bool pair, const std::string& typed) { answers.emplace_back(pair, typed); };
    prompt.ask({Uuid::random(), "First", "111111"}, record);
    prompt.codeField()->set_text("111111");
    prompt.ask({Uuid::random(), "Second", "222222"}, record);
    ASSERT_EQ(answers.size(), 1u);
    // The refusal comes even though the typed text matched the first code, because Pair was not
    // pressed. It arrives during the second ask, with no events run in between.
    EXPECT_EQ(answers[0], (std::pair<bool, std::string>{false, "111111"}));
    ASSERT_TRUE(prompt.dialog());
    EXPECT_EQ(prompt.dialog()->property_text().get_value(), "Pair “Second”?");
    // Only one pairing dialog is on screen.
    settle();
    int shown = 0;
    // The list covers all toplevels of the process, so a dialog left open by an earlier test would
    // be counted here as well.
    for (auto* window : Gtk::Window::list_toplevels())
        if (window->get_visible() && window->get_title() == "Corvalune Terminal") ++shown;
    EXPECT_EQ(shown, 1);
    prompt.codeField()->activate();
    EXPECT_TRUE(spinUntil([&] { return answers.size() == 2; }));
}

TEST(PairingDialog, ThroughTheController)
{
    // Shared between the rig and the test: the controller asks through it while the test types
    // into it.
    auto dialog = std::make_shared<PairingPrompt>();
    Rig rig(dialog);
    rig.preferences.phoneAccess = true;
    rig.link->daemonRunning = true;
    rig.remote->start();
    rig.link->announce();
    rig.remote->startPairing();
    struct Case {
        const char* typed;
        bool allow;
        bool mismatch;
    };
    // "12345" is one digit short. The second text is 1 to 6 in full-width Unicode digits, which
    // look right but must not count as the code. "12-34-56" is accepted because the dashes are
    // ignored, leaving 123456.
    const Case cases[] = {
        {"12345", false, true}, {"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", false, true}, {"12-34-56", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        rig.link->sent.clear();
        TermProtocol::PairPrompt question{Uuid::random(), "Anna’s phone", "123456"};
        rig.remote->handle(TermProtocol::makeFrame(Kind::pairPrompt, TermProtocol::noSession, question));
        ASSERT_TRUE(dialog->dialog());
        ASSERT_TRUE(spinUntil([&] { return dialog->dialog()->get_mapped(); }));
        dialog->codeField()->set_text(c.typed);
        settle();
        // One picture is enough, so it is taken for the first case alone. Shown cannot do it, as
        // the dialog is a window already and cannot be put inside another.
        if (c.mismatch && std::string(c.typed) == "12345") {
            Shown* none = nullptr;
            (void)none;
            const char* folder = std::getenv("CORVALUNE_SCREENSHOTS");
            if (folder && *folder) {
                auto* w = dialog->dialog();
                auto pixbuf = Gdk::Pixbuf::create(w->get_window(), 0, 0, w->get_width(), w->get_height());
                if (pixbuf) pixbuf->save(std::string(folder) + "/pairing-dialog.png", "png");
            }
        }
        dialog->codeField()->activate();
        ASSERT_TRUE(spinUntil([&] { return !rig.link->decisions().empty(); }));
        // Exactly one decision is expected, and it must carry this question's id, so an answer
        // cannot be applied to another request.
        EXPECT_EQ(rig.link->decisions(), (std::vector<TermProtocol::PairDecision>{{question.requestId, c.allow}}));
        // The refusal goes to the daemon whether or not the user has seen the alert. For a
        // matching code no alert may appear.
        ASSERT_EQ(dialog->mismatchAlert() != nullptr, c.mismatch);
        if (!c.mismatch) continue;
        auto* alert = dialog->mismatchAlert();
        EXPECT_EQ(alert->property_text().get_value(), "That code doesn’t match");
        EXPECT_EQ(alert->property_secondary_text().get_value(),
                  "The phone was not paired. If you typed it right, something on the network may be in the way: "
                  "pair again on a network you trust.");
        ASSERT_TRUE(spinUntil([&] { return alert->get_mapped(); }));
        // Closed before the loop goes on, so the next question starts without an alert from the
        // previous one.
        alert->response(Gtk::RESPONSE_OK);
        EXPECT_FALSE(dialog->mismatchAlert());
    }
}

TEST(HomeCard, RowsFollowTabsPhoneAndHotKey)
{
    Rig rig;
    TempFolder home("cvh");
    fs::create_directories(home.path() / ".claude");
    // The hooks are in the file before the card is built, which is why the second value reads "On"
    // from the start.
    std::ofstream(home.path() / ".claude/settings.json") << ClaudeHooks::installing(Json::object()).dump();
    AppNavigation navigation;
    TerminalStatus status;
    TerminalHome card(navigation, rig.preferences, status, home.path() / ".claude/settings.json");
    Shown shown(card, 560, 640);
    // Reads the labels afresh on each call, in row order: tabs, hooks, phone.
    auto values = [&] {
        std::vector<std::string> out;
        for (auto* label : card.values()) out.push_back(label->get_text());
        return out;
    };
    EXPECT_EQ(values(), (std::vector<std::string>{"None open", "On", "Off"}));
    EXPECT_TRUE(card.values()[0]->get_style_context()->has_class("dim-label"));
    EXPECT_TRUE(card.values()[1]->get_style_context()->has_class("cv-green"));
    EXPECT_TRUE(card.hotKeyLine().get_visible());
    shown.shot("home-card");
    // The card has to follow these assignments immediately, since no events are run before the
    // values are read.
    status.tabCount = 3;
    rig.preferences.phoneAccess = true;
    EXPECT_EQ(values(), (std::vector<std::string>{"3 open", "On", "On"}));
    EXPECT_TRUE(card.values()[0]->get_style_context()->has_class("cv-green"));
    // A key another app holds is not promised.
    hotKeyBinding() = HotKeyBinding::taken;
    // Walks from the line to its inner box and takes the first label there. The cast to a
    // reference throws if the line is no longer a single-child container, so a changed layout
    // shows up as a failing test.
    auto hotKeyText = [&] {
        auto* box = dynamic_cast<Gtk::Container*>(dynamic_cast<Gtk::Bin&>(card.hotKeyLine()).get_child());
        for (Gtk::Widget* child : box->get_children())
            if (auto* label = dynamic_cast<Gtk::Label*>(child)) return std::string(label->get_text());
        return std::string();
    };
    EXPECT_EQ(hotKeyText().rfind("Ctrl+Space is taken by another app", 0), 0u) << hotKeyText();
    hotKeyBinding() = HotKeyBinding::bound;
    EXPECT_EQ(hotKeyText(), "Press Ctrl+Space in any app to show or hide it.");
    // The binding and the tray flag are shared by the process, so both are put back to their
    // resting values before the test ends.
    hotKeyBinding() = HotKeyBinding::off;
    rig.preferences.modeHotKey = TerminalPreferences::HotKeyPreset::off;
    EXPECT_FALSE(card.hotKeyLine().get_visible());
    // With no panel showing the tray, one line says how to get its menu.
    EXPECT_FALSE(card.trayLine().get_visible());
    trayHostMissing() = true;
    EXPECT_TRUE(card.trayLine().get_visible());
    shown.shot("home-card-no-tray");
    trayHostMissing() = false;
    EXPECT_FALSE(card.trayLine().get_visible());
    card.settingsButton().clicked();
    EXPECT_EQ(navigation.page.get(), AppPage::terminal);

    // A file that cannot be parsed counts as hooks not installed. The card notices when it is
    // shown again, as the page does.
    std::ofstream(home.path() / ".claude/settings.json", std::ios::trunc) << "{";
    shown.window.hide();
    shown.window.show_all();
    ASSERT_TRUE(spinUntil([&] { return values()[1] == "Off"; }));
}

TEST(HomeCard, AppNameIsASemiboldThirdLevelTitle)
{
    Rig rig;
    AppNavigation navigation;
    TerminalStatus status;
    TerminalHome card(navigation, rig.preferences, status, rig.folder / "claude-settings.json");
    Shown shown(card, 560, 640);
    // These two labels are measuring sticks, not shown in any window. Their fonts come from the
    // stylesheet on the screen, so the test follows a change of sizes there without holding
    // numbers of its own.
    Gtk::Label title3("Corvalune Terminal");
    title3.get_style_context()->add_class("cv-title3");
    Gtk::Label headline("Corvalune Terminal");
    headline.get_style_context()->add_class("cv-headline");
    const Pango::FontDescription name = card.appName().get_style_context()->get_font();
    EXPECT_EQ(card.appName().get_text(), "Corvalune Terminal");
    EXPECT_EQ(name.get_size(), title3.get_style_context()->get_font().get_size());
    // Also proves that the stylesheet is in effect: without it both classes would resolve to the
    // same default size, and the comparison above would hold for no good reason.
    EXPECT_NE(name.get_size(), headline.get_style_context()->get_font().get_size());
    EXPECT_EQ(name.get_weight(), Pango::WEIGHT_SEMIBOLD);
}

TEST(TerminalPage, SizeSlidersAre220Wide)
{
    PageRig rig;
    rig.build();
    Shown shown(*rig.page, 640, 900);
    for (Gtk::Box* slider : {rig.page->widthSlider, rig.page->heightSlider}) {
        Gtk::Scale* scale = scaleIn(slider);
        ASSERT_NE(scale, nullptr);
        int width = 0, height = 0;
        // The request and the allocation are checked separately, because a box may stretch a scale
        // beyond the width it asked for.
        scale->get_size_request(width, height);
        EXPECT_EQ(width, 220);
        EXPECT_EQ(scale->get_allocated_width(), 220);
    }
}

// These functions take plain values and return plain rows, so the wording can be checked without
// building a widget.
TEST(HomeCard, PureRows)
{
    using S = TerminalHome::Summary;
    EXPECT_EQ(TerminalHome::homeRows(1, false, true),
              (std::vector<S>{{"Tabs", "terminal", "1 open", true},
                              {"Claude Code in the notch", "sparkles", "Off", false},
                              {"Phone", "iphone", "On", true}}));
    auto lines = TerminalHome::gettingAround(true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].second, "Press Ctrl+Space in any app to show or hide it.");
    EXPECT_EQ(lines[2].second,
              "Ctrl+Shift+T opens a tab, Ctrl+Shift+W closes it. Tabs keep running when Corvalune Terminal quits.");
    // With the hot key off its line is left out altogether, which leaves two of the three.
    EXPECT_EQ(TerminalHome::gettingAround(false).size(), 2u);
    // The reason a key does not work comes from the same function here and in this comparison, so
    // the wording is kept in one place.
    EXPECT_EQ(TerminalHome::gettingAround(true, HotKeyBinding::unsupported)[1].second,
              TerminalTexts::hotKeyProblem(HotKeyBinding::unsupported));
}

TEST(TerminalStepView, HooksBoxShowsTheFile)
{
    TempFolder home("cvs");
    const fs::path file = home.path() / ".claude/settings.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"a":1})";
    TerminalStep step(file);
    Shown shown(step, 520, 640);
    EXPECT_FALSE(step.hooksBox().get_active());
    EXPECT_EQ(step.noteLabel().get_text(), TerminalStep::noteText);
    shown.shot("onboarding-terminal-step");
    // Ticking the box writes the file at once, without waiting for the step to be finished, and
    // the original is backed up first.
    step.hooksBox().set_active(true);
    EXPECT_TRUE(step.hooksBox().get_active());
    EXPECT_TRUE(ClaudeHooks::isInstalled(readJson(file)));
    EXPECT_TRUE(fs::exists(ClaudeHooks::backupPath(file)));
    step.hooksBox().set_active(false);
    EXPECT_EQ(readJson(file), (Json{{"a", 1}}));

    std::ofstream(file, std::ios::trunc) << "{";
    // The step is asked directly to read the file again; the window stays open throughout.
    step.refresh();
    EXPECT_FALSE(step.hooksBox().get_active());
    // As on the Terminal page, an unreadable file refuses the tick, and the ordinary note gives
    // way to the error in red.
    step.hooksBox().set_active(true);
    EXPECT_FALSE(step.hooksBox().get_active());
    EXPECT_EQ(step.noteLabel().get_text(), "Could not read ~/.claude/settings.json: it is not valid JSON");
    EXPECT_TRUE(step.noteLabel().get_style_context()->has_class("cv-red"));
    EXPECT_EQ(readText(file), "{");
}

// The names of the symbols drawn in a widget tree.
void symbolNames(Gtk::Widget& widget, std::set<std::string>& names)
{
    // The two checks are independent, so a symbol view that is itself a container would be
    // recorded and searched too. Children a container keeps internal are not listed by GTK and are
    // not visited.
    if (auto* symbol = dynamic_cast<SymbolView*>(&widget)) names.insert(symbol->name());
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (auto* child : container->get_children()) symbolNames(*child, names);
}

// Every symbol the Home card, the Terminal page and the two steps draw has a drawing of its own rather
// than the generic code symbol.
TEST(Symbols, EveryNameTheViewsUseHasItsOwnDrawing)
{
    PageRig rig;
    // Phone access is on so that the rows which exist just in that state are built and their
    // symbols collected.
    rig.preferences.phoneAccess = true;
    rig.build();
    TempFolder home("cvy");
    AppNavigation navigation;
    TerminalStatus status;
    TerminalHome card(navigation, rig.preferences, status, home.path() / ".claude/settings.json");
    TerminalStep terminalStep(home.path() / ".claude/settings.json");
    PhoneStep phoneStep(rig.preferences, *rig.remote, false);
    std::set<std::string> names;
    for (Gtk::Widget* view : std::initializer_list<Gtk::Widget*>{rig.page.get(), &card, &terminalStep, &phoneStep})
        symbolNames(*view, names);
    // Shows that the walk really reached the views. If it found nothing, the loop below would have
    // no names to check and would pass.
    for (const char* name : {"plus.square.on.square", "lock.shield", "number", "keyboard"})
        EXPECT_TRUE(names.count(name)) << name << " is drawn by these views";
    for (const auto& name : names) EXPECT_TRUE(SymbolImage::knows(name, SymbolSet::window)) << name;

    // A picture of the four beside the generic symbol, for the eye.
    Gtk::Box row;
    // The last name is made up, so its drawing is the generic one that the other four can be
    // compared with.
    for (const char* name : {"plus.square.on.square", "lock.shield", "number", "keyboard", "no.such.symbol"})
        row.pack_start(*Gtk::manage(new SymbolView(name, 28, std::nullopt, 1.3, 40)), Gtk::PACK_SHRINK);
    Shown shown(row, 240, 48);
    shown.shot("window-symbols");
}

// Takes the onboarding step through the same states as the Phone section: off, starting, phones
// paired, pairing and failed. Here they share one line and one button whose meaning changes with
// the status.
TEST(PhoneStepView, PairLineFollowsTheStatus)
{
    Rig rig;
    rig.link->daemonRunning = true;
    rig.remote->start();
    ASSERT_TRUE(rig.link->connect(false));
    rig.link->announce();
    PhoneStep step(rig.preferences, *rig.remote, false);
    Shown shown(step, 520, 700);
    EXPECT_FALSE(step.pairRow().get_visible());
    step.accessSwitch().set_active(true);
    EXPECT_TRUE(rig.preferences.phoneAccess.get());
    rig.settle();
    settle();
    EXPECT_TRUE(step.pairRow().get_visible());
    EXPECT_EQ(step.pairText().get_text(), "Starting…");
    EXPECT_FALSE(step.pairButton().get_visible());
    auto status = listening();
    // Two phones with default fields are enough, since the line shows just their number.
    status.phones.resize(2);
    rig.remote->handle(statusFrame(status));
    settle();
    EXPECT_EQ(step.pairText().get_text(), "2 phones paired");
    EXPECT_EQ(step.pairButton().get_label(), "Pair a Phone…");
    shown.shot("onboarding-phone-step");
    rig.link->sent.clear();
    step.pairButton().clicked();
    EXPECT_EQ(rig.link->configs(), (std::vector<TermProtocol::RemoteConfig>{config(true, true, false)}));
    // 65 seconds are 1 minute and 5 seconds, shown as 1:05. While the countdown runs the same
    // button ends the pairing, so the configuration it sends has the second argument false.
    status.pairingSecondsLeft = 65;
    rig.remote->handle(statusFrame(status));
    settle();
    EXPECT_EQ(step.pairText().get_text(), "Waiting for your phone…");
    EXPECT_EQ(step.pairCaption().get_text(), "In the phone app, tap this computer. 1:05 left.");
    rig.link->sent.clear();
    step.pairButton().clicked();
    EXPECT_EQ(rig.link->configs(), (std::vector<TermProtocol::RemoteConfig>{config(true, false, false)}));
    // A fresh status with nothing set but the error, so no phones or countdown from the earlier
    // steps remain. The tags must appear literally, as error texts are not markup either.
    TermProtocol::RemoteStatus failed;
    failed.error = "<b>boom</b>";
    rig.remote->handle(statusFrame(failed));
    settle();
    EXPECT_EQ(step.pairText().get_text(), "<b>boom</b>");
    EXPECT_TRUE(step.pairText().get_style_context()->has_class("dim-label"));
}

} // namespace
} // namespace corvalune::app::test
