// The General, Appearance and About pages and the sidebar, built in-process over a private settings
// file: showing a page writes nothing, each control driven as a user would writes exactly its own key,
// stored values outside a slider's range are shown clamped and left alone, and the login item follows
// its service.
#include "Corvalune/base/AppInfo.hpp"
#include "Corvalune/window/AboutView.hpp"
#include "Corvalune/window/AppNavigation.hpp"
#include "Corvalune/window/AppearanceSettings.hpp"
#include "Corvalune/window/GeneralSettings.hpp"
#include "Corvalune/window/MainView.hpp"

#include "GtkWorld.hpp"
#include "WindowFakes.hpp"
#include "support/GermanLocale.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvalune::app {
namespace {

using nlohmann::json;
using test::find;
using test::pressKey;
using test::settle;
using test::WindowWorld;

// The keys whose values differ between two settings files, with their new values.
json changedKeys(const json& before, const json& after)
{
    // Stays an empty object when nothing differs, so a caller can compare it directly or count its
    // keys.
    json changed = json::object();
    // A missing file is read as null, not as an object. From null to {"openOnHover": false} the
    // key counts as new and is reported with its value.
    if (after.is_object())
        for (auto& [key, value] : after.items())
            if (!before.is_object() || !before.contains(key) || before[key] != value) changed[key] = value;
    // A key that has gone is reported as null, so that a removal is not mistaken for no change.
    if (before.is_object())
        for (auto& [key, value] : before.items())
            if (!after.is_object() || !after.contains(key)) changed[key] = nullptr;
    return changed;
}

// The time of the last write with its nanoseconds. It shows a rewrite even when the contents came
// out the same, which comparing the JSON cannot.
struct timespec modified(const std::filesystem::path& file)
{
    // Zeroed first, so that a file that cannot be read gives time zero instead of leftover memory.
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mtim;
}

// A page in a window over its own settings world. Passing null as `stored` starts without a file,
// so the page shows the registered defaults.
template <class Page>
struct PageFixture {
    explicit PageFixture(const json& stored) : world(stored)
    {
        // The window takes over the managed page; `page` is only a pointer to it and is valid as
        // long as the window.
        page = Gtk::manage(new Page(*world.services));
        window.showView(page);
    }
    // Runs a user action and returns the keys it changed in the file and the notifications it posted.
    std::pair<json, int> act(const std::function<void()>& action)
    {
        // Both the file and the counter are taken before the action, so the result is a difference
        // and many actions can share one fixture.
        const json before = world.onDisk();
        const int notified = world.notifications;
        action();
        // Lets the main loop deliver what the action set off before the file is read again.
        settle();
        return {changedKeys(before, world.onDisk()), world.notifications - notified};
    }
    // The order of the members matters: the world is built first and destroyed last, because the
    // page in the window uses its services.
    WindowWorld world;
    test::TestWindow window;
    Page* page = nullptr;
};

std::string labelBeside(Gtk::Widget& slider)
{
    // The value label sits beside the scale in the slider's box.
    auto* box = dynamic_cast<Gtk::Box*>(slider.get_parent());
    // An empty string stands for no label found, here and at the end, so a comparison with the
    // expected text fails instead of crashing.
    if (!box) return "";
    for (auto* child : box->get_children())
        if (auto* label = dynamic_cast<Gtk::Label*>(child)) return label->get_text();
    return "";
}

TEST(GeneralSettingsPage, ShowsTheDefaultsInOrderAndWritesNothing)
{
    PageFixture<GeneralSettings> f(nullptr);
    auto shown = test::texts(*f.page);
    const std::vector<std::string> expected{"General",
                                            "Startup, how the notch opens, and which display it lives on.",
                                            "Startup",
                                            "Launch Corvalune Terminal at login",
                                            "Available once Corvalune Terminal is installed to /usr/local.",
                                            "Opening",
                                            "Expand when the pointer reaches the notch",
                                            "Open delay",
                                            "0.22s",
                                            "Haptic feedback",
                                            "Display",
                                            "Attach to",
                                            "Built-in display",
                                            "Display with cursor"};
    // The whole list is compared, so an extra, missing or moved text fails the test as well as a
    // wrong one.
    EXPECT_EQ(shown, expected);
    auto* builtIn = find<Gtk::RadioButton>(*f.page, "Built-in display");
    ASSERT_NE(builtIn, nullptr);
    EXPECT_TRUE(builtIn->get_active());
    auto* login = find<Gtk::Switch>(*f.page, "Launch Corvalune Terminal at login");
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->get_active());
    // The world's login item is not packaged: the switch is visible but cannot be used, and the
    // line about installing explains it.
    EXPECT_FALSE(login->is_sensitive());
    // Defaults that are merely shown must not become stored values; the file is not even created.
    EXPECT_FALSE(std::filesystem::exists(f.world.file()));
    EXPECT_EQ(f.world.notifications, 0);
}

// The pages' text and the space around it follow the desktop's font scale (Xft.dpi): at twice the
// resolution the page's title is still larger than its summary and the form's margins grow with the text.
TEST(SettingsPageText, FollowsTheDesktopsFontScale)
{
    auto settings = Gtk::Settings::get_default();
    // The setting is shared by the whole process, so it is put back after both measurements, or
    // later tests would run at another scale.
    const int before = settings->property_gtk_xft_dpi();
    struct Seen {
        double title = 0, summary = 0;
        int margin = 0;
    };
    // Measures a freshly built page at the given resolution, so nothing from the earlier scale is
    // carried over.
    auto seenAt = [&](int dpi) {
        // GTK takes this setting in 1024ths of a dot per inch: 96 becomes 98304.
        settings->property_gtk_xft_dpi() = dpi * 1024;
        settle();
        PageFixture<GeneralSettings> f(nullptr);
        auto fontSize = [](Gtk::Widget& widget) {
            PangoFontDescription* font = nullptr;
            auto context = widget.get_style_context();
            // The style context hands out its own copy of the font description, which has to be
            // freed once the size and its unit have been read.
            gtk_style_context_get(context->gobj(), gtk_style_context_get_state(context->gobj()), "font", &font,
                                  nullptr);
            // In points unless the style gave pixels, which ignore the resolution.
            const double size = pango_font_description_get_size(font) / double(PANGO_SCALE);
            const bool pixels = pango_font_description_get_size_is_absolute(font);
            pango_font_description_free(font);
            // Pixels are turned into points at 96 pixels and 72 points to the inch: 16 pixels give
            // 12 points.
            return pixels ? size * 72 / 96 : size;
        };
        Seen seen;
        auto* title = find<Gtk::Label>(*f.page, "General");
        auto* summary = find<Gtk::Label>(*f.page, "Startup, how the notch opens, and which display it lives on.");
        EXPECT_TRUE(title && summary);
        // Both sizes are still zero here, so the later check that the title is larger than the
        // summary fails too.
        if (!title || !summary) return seen;
        seen.title = fontSize(*title);
        seen.summary = fontSize(*summary);
        std::vector<Gtk::Widget*> all;
        test::collect(f.page, all);
        // The margin is the left padding of the widget with the form's style class; it stays 0 if
        // there is none, which a check below refuses.
        for (auto* widget : all)
            if (widget->get_style_context()->has_class("cv-form"))
                seen.margin = widget->get_style_context()->get_padding(widget->get_state_flags()).get_left();
        return seen;
    };
    const Seen normal = seenAt(96);
    const Seen doubled = seenAt(192);
    settings->property_gtk_xft_dpi() = before;
    settle();
    for (const Seen& seen : {normal, doubled}) EXPECT_GT(seen.title, seen.summary);
    // Points are what GTK scales by the resolution: each size in points stays, and the margin in pixels doubles.
    EXPECT_DOUBLE_EQ(doubled.title, normal.title);
    EXPECT_DOUBLE_EQ(doubled.summary, normal.summary);
    EXPECT_GT(normal.margin, 0);
    // Padding is read in whole pixels, so rounding at either scale can move the result a little;
    // two pixels are allowed for that.
    EXPECT_NEAR(doubled.margin, 2 * normal.margin, 2);
}

TEST(GeneralSettingsPage, StoredValuesShowWithoutBeingWritten)
{
    // Each value differs from its default (0.22, on, built-in, on), so a page that ignored the
    // file would be noticed.
    const json stored{
        {"hoverOpenDelay", 0.23}, {"openOnHover", false}, {"screenMode", "active"}, {"hapticFeedback", false}};
    // Built by hand instead of with the fixture: the file's time has to be read after the file is
    // written and before the page exists.
    WindowWorld world(stored);
    const auto before = modified(world.file());
    test::TestWindow window;
    auto* page = Gtk::manage(new GeneralSettings(*world.services));
    window.showView(page);
    auto* delay = find<Gtk::Scale>(*page, "Open delay");
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(labelBeside(*delay), "0.23s");
    EXPECT_FALSE(find<Gtk::Switch>(*page, "Expand when the pointer reaches the notch")->get_active());
    EXPECT_FALSE(find<Gtk::Switch>(*page, "Haptic feedback")->get_active());
    EXPECT_TRUE(find<Gtk::RadioButton>(*page, "Display with cursor")->get_active());
    EXPECT_EQ(world.onDisk(), stored);
    const auto after = modified(world.file());
    // Seconds and nanoseconds both have to match: even writing the same values back would count as
    // a write.
    EXPECT_EQ(after.tv_sec, before.tv_sec);
    EXPECT_EQ(after.tv_nsec, before.tv_nsec);
    EXPECT_EQ(world.notifications, 0);
}

TEST(GeneralSettingsPage, EachControlWritesItsOwnKey)
{
    PageFixture<GeneralSettings> f(nullptr);
    auto* expand = find<Gtk::Switch>(*f.page, "Expand when the pointer reaches the notch");
    auto* haptic = find<Gtk::Switch>(*f.page, "Haptic feedback");
    auto* delay = find<Gtk::Scale>(*f.page, "Open delay");
    auto* cursor = find<Gtk::RadioButton>(*f.page, "Display with cursor");
    auto* builtIn = find<Gtk::RadioButton>(*f.page, "Built-in display");
    ASSERT_TRUE(expand && haptic && delay && cursor && builtIn);

    struct Step {
        const char* what;
        std::function<void()> action;
        json expected;
        std::string label;
    };
    // The steps share one page and build on each other. The slider goes from its default 0.22 to
    // 0.24, then to either end; "expand on" works only because the first step switched it off.
    const std::vector<Step> steps{
        {"expand off", [&] { test::doAction(*expand, "toggle"); }, {{"openOnHover", false}}, ""},
        {"right arrow", [&] { pressKey(*delay, GDK_KEY_Right); }, {{"hoverOpenDelay", 0.24}}, "0.24s"},
        {"end", [&] { pressKey(*delay, GDK_KEY_End); }, {{"hoverOpenDelay", 1.0}}, "1.00s"},
        {"home", [&] { pressKey(*delay, GDK_KEY_Home); }, {{"hoverOpenDelay", 0.0}}, "0.00s"},
        {"haptic off", [&] { test::doAction(*haptic, "toggle"); }, {{"hapticFeedback", false}}, ""},
        {"display with cursor", [&] { test::doAction(*cursor, "click"); }, {{"screenMode", "active"}}, ""},
        {"built-in display", [&] { test::doAction(*builtIn, "click"); }, {{"screenMode", "builtIn"}}, ""},
        {"expand on", [&] { test::doAction(*expand, "toggle"); }, {{"openOnHover", true}}, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        json before = f.world.onDisk();
        const int notified = f.world.notifications;
        step.action();
        // Waits for the change to be announced, then settles, so that a second announcement would
        // still be seen by the count below.
        ASSERT_TRUE(test::spinUntil([&] { return f.world.notifications > notified; }));
        settle();
        auto changed = changedKeys(before, f.world.onDisk());
        // Exactly one key may change: a control that also wrote a neighbour's value would show up
        // here.
        ASSERT_EQ(changed.size(), 1u) << changed.dump();
        const std::string key = step.expected.begin().key();
        const json value = step.expected.begin().value();
        ASSERT_TRUE(changed.contains(key)) << changed.dump();
        // The slider's steps are added in binary fractions, so 0.22 + 0.02 need not equal 0.24
        // exactly.
        if (value.is_number_float()) {
            EXPECT_NEAR(changed[key].get<double>(), value.get<double>(), 1e-9);
        } else {
            EXPECT_EQ(changed[key], value);
        }
        EXPECT_EQ(f.world.notifications - notified, 1);
        // An empty label marks a step that does not touch the slider.
        if (!step.label.empty()) {
            EXPECT_EQ(labelBeside(*delay), step.label);
        }
    }
}

TEST(GeneralSettingsPage, DelayLabelIgnoresTheLocale)
{
    // German writes a decimal comma. The locale must be in force before the page is built, and the
    // test stops if it is not, because the label would then prove nothing.
    test::GermanLocale german;
    ASSERT_TRUE(german.active());
    PageFixture<GeneralSettings> f(nullptr);
    EXPECT_EQ(labelBeside(*find<Gtk::Scale>(*f.page, "Open delay")), "0.22s");
}

TEST(GeneralSettingsPage, LaunchAtLoginFollowsTheLoginItem)
{
    WindowWorld world;
    // Set before the page is built, which then leaves out the line about installing and makes the
    // switch usable.
    world.loginItems.packaged = true;
    test::TestWindow window;
    auto* page = Gtk::manage(new GeneralSettings(*world.services));
    window.showView(page);
    EXPECT_FALSE(test::showsText(*page, "Available once Corvalune Terminal is installed to /usr/local."));
    auto* login = find<Gtk::Switch>(*page, "Launch Corvalune Terminal at login");
    ASSERT_TRUE(login && login->is_sensitive());
    EXPECT_FALSE(login->get_active());

    test::doAction(*login, "toggle");
    settle();
    EXPECT_EQ(world.loginItems.calls, std::vector<bool>{true});
    EXPECT_TRUE(world.loginItems.enabled);

    // A failing registration puts the switch back to what the system has, without another call.
    world.loginItems.fails = true;
    test::doAction(*login, "toggle");
    settle();
    // The second toggle asked for false and was refused, so the service is still enabled and the
    // switch shows on again. A third entry would mean that putting it back had called the service.
    EXPECT_EQ(world.loginItems.calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(login->get_active());
    // Whether the app starts at login is kept by the service, not in the settings file.
    EXPECT_FALSE(std::filesystem::exists(world.file()));
}

TEST(AppearanceSettingsPage, DefaultsInOrder)
{
    PageFixture<AppearanceSettings> f(nullptr);
    const std::vector<std::string> expected{
        "Appearance",
        "The notch's colour and shape.",
        "Colour",
        "Darev tint",
        "Default",
        "Custom colour",
        "Closed notch",
        "Show the terminal's status",
        "The closed notch shows whether a tab is busy, and what Claude Code is doing.",
        "Open notch",
        "Corner radius",
        "18 pt",
        "Simulated notch",
        "Width",
        "190 pt",
        "Height",
        "32 pt",
        "This display has no notch, so Corvalune Terminal draws one of its own at this size."};
    EXPECT_EQ(test::texts(*f.page), expected);
    EXPECT_TRUE(find<Gtk::RadioButton>(*f.page, "Default")->get_active());
    // The colour well is there only while the custom colour is chosen, so with the default tint it
    // must be absent and not just disabled.
    EXPECT_EQ(find<Gtk::ColorButton>(*f.page, "Tint colour"), nullptr);
    EXPECT_TRUE(find<Gtk::Switch>(*f.page, "Show the terminal's status")->get_active());
    EXPECT_FALSE(std::filesystem::exists(f.world.file()));
    EXPECT_EQ(f.world.notifications, 0);
}

TEST(AppearanceSettingsPage, OutOfRangeValuesShowClampedAndStayStored)
{
    // Values that other programs or hand edits could leave: far above and far below the range,
    // below it with a fraction, and a colour that is not a hex number.
    const json stored{{"panelCornerRadius", 1e300},
                      {"simulatedNotchWidth", -1e300},
                      {"simulatedNotchHeight", 18.7},
                      {"customAccentHex", "zzz"},
                      {"accentMode", "custom"}};
    PageFixture<AppearanceSettings> f(stored);
    // Cut to the slider's upper end, the same 28 that the End key reaches.
    EXPECT_EQ(labelBeside(*find<Gtk::Scale>(*f.page, "Corner radius")), "28 pt");
    // The simulated notch's size below the sliders' ranges: the smallest notch the island draws.
    EXPECT_EQ(labelBeside(*find<Gtk::Scale>(*f.page, "Width")), "80 pt");
    // 18.7 is raised to 20, which is still under the 22 that the slider's Home key gives.
    EXPECT_EQ(labelBeside(*find<Gtk::Scale>(*f.page, "Height")), "20 pt");
    auto* well = find<Gtk::ColorButton>(*f.page, "Tint colour");
    ASSERT_NE(well, nullptr);
    auto rgba = well->get_rgba();
    // The stored text cannot be read as a colour, so the well shows a fallback. The well's parts
    // run from 0 to 1 and are turned back into hex to compare them.
    EXPECT_EQ(hexString(Rgb{rgba.get_red(), rgba.get_green(), rgba.get_blue(), 1}), "#738CF2");
    // The limits apply to what is shown; the file keeps the user's values until a control is
    // moved.
    EXPECT_EQ(f.world.onDisk(), stored);
    EXPECT_EQ(f.world.notifications, 0);
}

TEST(AppearanceSettingsPage, OffGridValueStaysUntilTheUserMovesTheSlider)
{
    PageFixture<AppearanceSettings> f(json{{"panelCornerRadius", 18.7}});
    auto* corner = find<Gtk::Scale>(*f.page, "Corner radius");
    EXPECT_EQ(labelBeside(*corner), "18 pt");
    EXPECT_EQ(f.world.onDisk(), (json{{"panelCornerRadius", 18.7}}));
    // One step to the right of 18.7 is stored as the whole number 20, not as 19.7: moving the
    // slider puts the value on its grid.
    auto [changed, notified] = f.act([&] { pressKey(*corner, GDK_KEY_Right); });
    EXPECT_EQ(changed, (json{{"panelCornerRadius", 20.0}}));
    EXPECT_EQ(notified, 1);
}

// The input-only window GTK gives a slider for its events, where the X server delivers the pointer's.
GdkWindow* eventWindowOf(Gtk::Widget& widget, GdkWindow* under)
{
    // GTK notes the widget that owns a GDK window as that window's user data, so comparing it
    // tells whose window this is.
    gpointer owner = nullptr;
    gdk_window_get_user_data(under, &owner);
    // The widget's main window is passed over even if the owner matches: the one wanted is the
    // extra window that takes its events.
    if (owner == widget.gobj() && under != widget.get_window()->gobj()) return under;
    // The search goes down through the children and stops at the first match; null means that no
    // window below `under` fits. The list is the caller's to free, the windows in it are not.
    GList* children = gdk_window_get_children(under);
    GdkWindow* found = nullptr;
    for (GList* child = children; child && !found; child = child->next)
        found = eventWindowOf(widget, GDK_WINDOW(child->data));
    g_list_free(children);
    return found;
}

// One notch of the wheel over the middle of a widget, delivered as the X server delivers it.
void turnWheelOver(Gtk::Widget& widget)
{
    // The search starts at the top of the window tree, because a widget's event window may hang
    // under a parent's window.
    GdkWindow* window = eventWindowOf(widget, widget.get_toplevel()->get_window()->gobj());
    ASSERT_NE(window, nullptr);
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    // The event gives up a reference to its window when freed, so it needs one of its own.
    event->scroll.window = GDK_WINDOW(g_object_ref(window));
    event->scroll.time = GDK_CURRENT_TIME;
    event->scroll.direction = GDK_SCROLL_DOWN;
    // The position is relative to the event window, so half its width and height is the middle of
    // the slider.
    event->scroll.x = gdk_window_get_width(window) / 2.0;
    event->scroll.y = gdk_window_get_height(window) / 2.0;
    // A new event carries no device; a real turn of the wheel comes from the seat's pointer, so
    // that one is filled in.
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // Goes through GTK's own dispatch, so a turn that the slider does not take can travel up to
    // the page that scrolls.
    gtk_main_do_event(event);
    gdk_event_free(event);
    settle();
}

TEST(SettingsPageSlider, TheWheelScrollsThePageUntilTheSliderIsFocused)
{
    WindowWorld world(json{{"simulatedNotchHeight", 40}});
    test::TestWindow window(840, 240); // shorter than the page, so the page scrolls
    auto* page = Gtk::manage(new AppearanceSettings(*world.services));
    window.showView(page);
    auto* height = find<Gtk::Scale>(*page, "Height");
    auto* corner = find<Gtk::Scale>(*page, "Corner radius");
    ASSERT_TRUE(height && corner);
    auto scroll = page->get_vadjustment();
    // Makes sure that there is something to scroll; on a page that fits the window, the checks of
    // its position would mean nothing.
    ASSERT_GT(scroll->get_upper() - scroll->get_page_size(), 0);

    // Another control has the keyboard: the turn scrolls the page and leaves the slider as it was.
    corner->grab_focus();
    settle();
    const double scrolledBefore = scroll->get_value();
    turnWheelOver(*height);
    EXPECT_GT(scroll->get_value(), scrolledBefore);
    EXPECT_EQ(height->get_value(), 40);
    EXPECT_EQ(labelBeside(*height), "40 pt");
    // The file is compared as well as the slider: a change that was made and then undone would
    // leave a notification or a different value.
    EXPECT_EQ(world.onDisk(), (json{{"simulatedNotchHeight", 40}}));
    EXPECT_EQ(world.notifications, 0);

    // Once focused, the slider takes the turn and the page stays.
    height->grab_focus();
    settle();
    const double scrolledFocused = scroll->get_value();
    turnWheelOver(*height);
    // Only that the value moved is checked, not by how much.
    EXPECT_NE(height->get_value(), 40);
    EXPECT_NE(world.onDisk().value("simulatedNotchHeight", 0.0), 40);
    EXPECT_EQ(world.notifications, 1);
    // One turn must not do two things: when the slider takes it, the page has to stay where it is.
    EXPECT_EQ(scroll->get_value(), scrolledFocused);
}

TEST(AppearanceSettingsPage, EachControlWritesItsOwnKey)
{
    PageFixture<AppearanceSettings> f(nullptr);
    struct Row {
        const char* slider;
        guint key;
        const char* setting;
        double value;
        const char* label;
    };
    // The rows run in order on one page, each starting from the value the last one left: Left from
    // 28 gives 27, Right from 100 gives 105. Every row has to change its setting, since an
    // unchanged key would not be reported.
    const Row rows[] = {
        {"Corner radius", GDK_KEY_Home, "panelCornerRadius", 8, "8 pt"},
        {"Corner radius", GDK_KEY_End, "panelCornerRadius", 28, "28 pt"},
        {"Corner radius", GDK_KEY_Left, "panelCornerRadius", 27, "27 pt"},
        {"Width", GDK_KEY_Home, "simulatedNotchWidth", 100, "100 pt"},
        {"Width", GDK_KEY_Right, "simulatedNotchWidth", 105, "105 pt"},
        {"Width", GDK_KEY_End, "simulatedNotchWidth", 400, "400 pt"},
        {"Height", GDK_KEY_Home, "simulatedNotchHeight", 22, "22 pt"},
        {"Height", GDK_KEY_End, "simulatedNotchHeight", 48, "48 pt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.slider) + " " + row.label);
        auto* slider = find<Gtk::Scale>(*f.page, row.slider);
        ASSERT_NE(slider, nullptr);
        auto [changed, notified] = f.act([&] { pressKey(*slider, row.key); });
        EXPECT_EQ(changed, (json{{row.setting, row.value}}));
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(labelBeside(*slider), row.label);
    }

    auto [closed, closedNotified] =
        f.act([&] { test::doAction(*find<Gtk::Switch>(*f.page, "Show the terminal's status"), "toggle"); });
    EXPECT_EQ(closed, (json{{"showClosedActivity", false}}));
    EXPECT_EQ(closedNotified, 1);

    // Custom colour shows the well with the stored colour; Default hides it and keeps the colour.
    auto [custom, customNotified] =
        f.act([&] { test::doAction(*find<Gtk::RadioButton>(*f.page, "Custom colour"), "click"); });
    // The well is added after the choice has been stored, so wait for it before looking it up.
    test::spinUntil([&] { return find<Gtk::ColorButton>(*f.page, "Tint colour") != nullptr; });
    EXPECT_EQ(custom, (json{{"accentMode", "custom"}}));
    EXPECT_EQ(customNotified, 1);
    auto* well = find<Gtk::ColorButton>(*f.page, "Tint colour");
    ASSERT_NE(well, nullptr);
    auto shown = well->get_rgba();
    // Nothing has been stored for the custom colour yet, so this is its default.
    EXPECT_EQ(hexString(Rgb{shown.get_red(), shown.get_green(), shown.get_blue(), 1}), "#FF375F");

    // Choosing a colour in the well's dialog sets it and announces the choice.
    auto [picked, pickedNotified] = f.act([&] {
        Gdk::RGBA colour;
        // 18, 171 and 52 are 0x12, 0xAB and 0x34, which makes the stored text #12AB34.
        colour.set_rgba(18 / 255.0, 171 / 255.0, 52 / 255.0, 1);
        well->set_rgba(colour);
        // Setting the colour from code does not raise the signal that a choice in the dialog does,
        // so it is sent by hand.
        g_signal_emit_by_name(well->gobj(), "color-set");
    });
    EXPECT_EQ(picked, (json{{"customAccentHex", "#12AB34"}}));
    EXPECT_EQ(pickedNotified, 1);

    auto [back, backNotified] = f.act([&] { test::doAction(*find<Gtk::RadioButton>(*f.page, "Default"), "click"); });
    test::spinUntil([&] { return find<Gtk::ColorButton>(*f.page, "Tint colour") == nullptr; });
    // The button labelled "Default" is stored as "artwork".
    EXPECT_EQ(back, (json{{"accentMode", "artwork"}}));
    EXPECT_EQ(backNotified, 1);
    EXPECT_EQ(find<Gtk::ColorButton>(*f.page, "Tint colour"), nullptr);
    // Going back to the default tint changes the mode only; the chosen colour is still there for
    // the next time.
    EXPECT_EQ(f.world.onDisk()["customAccentHex"], "#12AB34");
}

TEST(AppearanceSettingsPage, FooterFollowsTheScreen)
{
    WindowWorld world;
    // The services ask for the metrics through a function, so setting them before the page is
    // built is enough. Without any, the page speaks of a display that has no notch.
    world.metrics = NotchScreenMetrics{};
    world.metrics->hasPhysicalNotch = true;
    test::TestWindow window;
    auto* page = Gtk::manage(new AppearanceSettings(*world.services));
    window.showView(page);
    EXPECT_TRUE(test::showsText(
        *page, "This display has a real notch, so these are unused. They apply on external and older displays."));
}

TEST(AboutPage, TextsLinksAndSetup)
{
    WindowWorld world;
    AppNavigation navigation;
    navigation.onboardingSteps = WhatsNew::steps();
    test::TestWindow window;
    auto* page = Gtk::manage(new AboutView(navigation));
    window.showView(page);
    auto shown = test::texts(*page);
    // The version line is made with the same functions as the page's, so a new version or build
    // does not break the list.
    const std::vector<std::string> expected{
        "Corvalune Terminal",
        "Your terminal and Claude Code, right in your notch.",
        AboutView::versionText(AppInfo::version(), AppInfo::build()),
        "Help",
        "Help & Support",
        "Privacy Policy",
        "Setup",
        "Run Setup Again",
        "Walks through the terminal, Claude Code and the phone again. Your settings are kept."};
    EXPECT_EQ(shown, expected);
    ASSERT_NE(find<Gtk::Button>(*page, "Help & Support"), nullptr);
    ASSERT_NE(find<Gtk::Button>(*page, "Privacy Policy"), nullptr);

    // The list of steps is kept: a what's-new flow left through the menu comes back.
    test::doAction(*find<Gtk::Button>(*page, "Run Setup Again"), "click");
    // The button only raises the flag in the navigation; there is no main window here to react to
    // it.
    EXPECT_TRUE(test::spinUntil([&] { return navigation.isOnboarding.get(); }));
    EXPECT_EQ(navigation.onboardingSteps.get(), std::optional<std::vector<OnboardingStep>>(WhatsNew::steps()));
}

TEST(Sidebar, SectionsSelectionAndPages)
{
    WindowWorld world;
    AppNavigation navigation;
    // Counts how often the page is built, to tell a page built again from one that was kept.
    int terminalBuilds = 0;
    // Registered before the main view is made, so the view finds a builder for the Terminal page.
    world.plugins.setPageBuilder(AppPage::terminal, [&](AppNavigation&) {
        ++terminalBuilds;
        return std::unique_ptr<Gtk::Widget>(new Gtk::Label("terminal page"));
    });
    test::TestWindow window;
    auto* view = Gtk::manage(new MainView(navigation, *world.services));
    window.showView(view);

    std::vector<std::string> rows;
    for (auto* child : view->sidebar().get_children()) {
        auto* row = dynamic_cast<Gtk::ListBoxRow*>(child);
        if (!row) continue;
        // A header belongs to the row below it, so it is listed just before that row: "[Settings]"
        // comes ahead of "Terminal", and "Home" has none.
        if (auto* header = dynamic_cast<Gtk::Label*>(row->get_header())) rows.push_back("[" + header->get_text() + "]");
        rows.push_back(test::accessibleName(row));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Home", "[Settings]", "Terminal", "General", "Appearance",
                                              "About Corvalune Terminal"}));
    EXPECT_EQ(test::accessibleName(view->sidebar().get_selected_row()), "Home");

    struct Row {
        AppPage page;
        const char *title, *summary;
    };
    // The title on the About page is the app's name and differs from its row in the sidebar, so
    // rows are found by the page's title and not by the text given here.
    const Row pages[] = {
        {AppPage::general, "General", "Startup, how the notch opens, and which display it lives on."},
        {AppPage::appearance, "Appearance", "The notch's colour and shape."},
        {AppPage::about, "Corvalune Terminal", "Your terminal and Claude Code, right in your notch."},
    };
    // This direction goes from the sidebar to the navigation: selecting a row must change the
    // page. Further down the page is set and the sidebar must follow.
    for (const auto& row : pages) {
        for (auto* child : view->sidebar().get_children())
            if (test::accessibleName(child) == AppPage(row.page).title())
                view->sidebar().select_row(*dynamic_cast<Gtk::ListBoxRow*>(child));
        settle();
        EXPECT_EQ(navigation.page.get(), row.page);
        EXPECT_TRUE(test::showsText(*view, row.title)) << row.title;
        EXPECT_TRUE(test::showsText(*view, row.summary)) << row.summary;
    }
    // The plugged-in Terminal page is built each time it is shown.
    navigation.page = AppPage::terminal;
    settle();
    EXPECT_TRUE(test::showsText(*view, "terminal page"));
    EXPECT_EQ(test::accessibleName(view->sidebar().get_selected_row()), "Terminal");
    // Both changes are made before the main loop runs again. The Terminal page is still left and
    // entered once more, which gives the second build.
    navigation.page = AppPage::general;
    navigation.page = AppPage::terminal;
    settle();
    EXPECT_EQ(terminalBuilds, 2);

    // Clearing the selection keeps the page.
    view->sidebar().unselect_all();
    settle();
    // A list without a selected row must not be taken for a choice; otherwise the page would
    // change or go blank.
    EXPECT_EQ(navigation.page.get(), AppPage::terminal);
    EXPECT_EQ(world.notifications, 0);
}

} // namespace
} // namespace corvalune::app
