// The music side's pages as the app puts them into the settings window, built directly under Xvfb over a
// private settings folder: each page is its own view, none of them is in the terminal edition's sidebar,
// and the Appearance page's music variant carries the beat animation's style picker.

#include "Corvalune/music/MusicPages.hpp"
#include "Corvalune/music/extras/BatterySettings.hpp"
#include "Corvalune/music/extras/MediaSettings.hpp"
#include "Corvalune/music/extras/SleepTimerView.hpp"
#include "Corvalune/music/lyrics/LyricsSettings.hpp"
#include "Corvalune/music/lyrics/VisualizerStylePicker.hpp"
#include "Corvalune/widgets/Brand.hpp"
#include "Corvalune/window/AppNavigation.hpp"
#include "Corvalune/window/AppRootView.hpp"
#include "Corvalune/window/AppearanceSettings.hpp"
#include "Corvalune/window/MainView.hpp"

#include "window/GtkWorld.hpp"
#include "window/WindowFakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace corvalune::app {
namespace {

namespace gt = corvalune::test;
using gt::WindowWorld;

// The pages read the process-wide settings store; give it a folder of its own.
class PrivateSettings : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder_ = std::make_unique<gt::TempFolder>("cv-music-pages");
        ::setenv("XDG_CONFIG_HOME", folder_->path().c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<gt::TempFolder> folder_;
};
// Owned by GoogleTest once registered. Being a namespace-scope initialiser, it registers before
// the tests run, so the private folder is in place before a page reads a setting.
auto* const privateSettings = ::testing::AddGlobalTestEnvironment(new PrivateSettings);

// Collects the widgets under root that are a T or derive from it, in the order gt::collect gives
// them. The pointers are borrowed and hold no reference, so they are good only while the tree
// stays unchanged.
template <typename T>
std::vector<T*> all(Gtk::Widget& root)
{
    std::vector<Gtk::Widget*> widgets;
    gt::collect(&root, widgets);
    std::vector<T*> found;
    for (Gtk::Widget* w : widgets)
        if (auto* t = dynamic_cast<T*>(w)) found.push_back(t);
    return found;
}

TEST(MusicPages, EachPageIsBuiltAsItsOwnViewAndNoneIsInThisEditionsSidebar)
{
    WindowWorld world;
    // Has to come before a page is asked for, because the view gets the music pages from the
    // builders registered here.
    registerMusicPages(world.plugins);
    bool battery = true;
    // The probe captures the flag by reference, so changing battery later changes the answer the
    // next time a page is built.
    world.plugins.setBatteryProbe([&] { return battery; });
    AppNavigation navigation;
    gt::TestWindow window;
    auto* view = Gtk::manage(new MainView(navigation, *world.services, true));
    window.showView(view);

    // Children that are not list rows are skipped. The full list is compared in order, so an
    // added, missing or moved row fails.
    std::vector<std::string> rows;
    for (auto* child : view->sidebar().get_children())
        if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(child)) rows.push_back(gt::accessibleName(row));
    EXPECT_EQ(rows, (std::vector<std::string>{"Home", "Terminal", "General", "Appearance", "About Corvalune Terminal"}))
        << "even with a battery, the music pages stay out of the terminal edition's sidebar";

    // Takes one extra reference for each call, since the view may let go of a page when another is
    // asked for. Each call needs a matching unreference(), done in the battery loop and on the
    // last line of the test.
    auto built = [&](AppPage page) {
        Gtk::Widget* widget = view->page(page);
        widget->reference(); // kept alive while the test looks at it
        return widget;
    };
    Gtk::Widget* timer = built(AppPage::sleepTimer);
    Gtk::Widget* media = built(AppPage::media);
    Gtk::Widget* lyrics = built(AppPage::lyrics);
    EXPECT_NE(dynamic_cast<SleepTimerView*>(timer), nullptr);
    EXPECT_NE(dynamic_cast<MediaSettings*>(media), nullptr);
    EXPECT_NE(dynamic_cast<LyricsSettings*>(lyrics), nullptr);

    // The battery page asks again each time it is built.
    for (bool has : {true, false}) {
        // Changed before the page is built, because the probe's answer decides whether the mode
        // picker can be used.
        battery = has;
        Gtk::Widget* page = built(AppPage::battery);
        auto* settings = dynamic_cast<BatterySettings*>(page);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->modePicker().is_sensitive(), has);
        // Given back on each round, so the second battery page is not looked at while the test
        // still holds the first.
        page->unreference();
    }
    for (Gtk::Widget* w : {timer, media, lyrics}) w->unreference();
}

TEST(MusicPages, ThisEditionsWindowNeverAsksTheSystemBusForABattery)
{
    // The terminal's sidebar has no battery page, so building it makes no call to UPower.
    WindowWorld world;
    int asked = 0;
    // The music pages are not registered here; the probe is installed just to count how often it
    // is asked.
    world.plugins.setBatteryProbe([&] {
        ++asked;
        return true;
    });
    AppNavigation navigation;
    gt::TestWindow window;
    auto* root = Gtk::manage(new AppRootView(navigation, *world.services));
    window.showView(root);
    // Refreshing as well as building means the count covers an update of the finished window too.
    root->refresh();
    EXPECT_EQ(asked, 0);
}

TEST(MusicPages, TheMusicAppearanceShowsTheBeatAnimationPickerBeforeTheClosedNotch)
{
    WindowWorld world;
    registerMusicPages(world.plugins);
    gt::TestWindow window{840, 1400};
    // The second argument selects the music variant; the terminal variant further down leaves it
    // out.
    auto* page = Gtk::manage(new AppearanceSettings(*world.services, true));
    window.showView(page);

    const std::vector<std::string> texts = gt::texts(*page);
    // Gives the index of the first match, or texts.size() when the text is missing. A missing
    // footer would therefore sort last and fail the check that it comes before "Closed notch".
    auto at = [&](const std::string& text) {
        return static_cast<std::size_t>(std::find(texts.begin(), texts.end(), text) - texts.begin());
    };
    const std::string footer =
        "Plays beside the album art while music plays. It shows that something is playing rather than measuring "
        "the sound.";
    ASSERT_LT(at("Beat animation"), texts.size());
    EXPECT_LT(at("Beat animation"), at(footer));
    EXPECT_LT(at(footer), at("Closed notch"));

    auto pickers = all<VisualizerStylePicker>(*page);
    // Asserted rather than expected, because the lines below index into the list and then into its
    // tiles.
    ASSERT_EQ(pickers.size(), 1u);
    ASSERT_EQ(pickers[0]->tiles().size(), 8u);
    // Index 2 is the third tile, which stands for the wave style.
    gt::doAction(*pickers[0]->tiles()[2], "click");
    gt::settle();
    EXPECT_EQ(world.preferences->visualizerStyle.get(), VisualizerStyle::wave);
    // Checked on disk as well as in memory: settling after the click must also have let the
    // setting be saved.
    EXPECT_EQ(world.onDisk()["visualizerStyle"], "wave");

    // The terminal variant has none.
    auto* terminal = Gtk::manage(new AppearanceSettings(*world.services));
    // This page is put into no window, so no container holds it; the test keeps a reference while
    // it looks and gives it back afterwards.
    terminal->reference();
    EXPECT_TRUE(all<VisualizerStylePicker>(*terminal).empty());
    EXPECT_FALSE(gt::showsText(*terminal, "Beat animation"));
    terminal->unreference();
}

TEST(MusicPages, TheBeatAnimationPickerTakesTheCustomTintOrElseTheBrandPink)
{
    WindowWorld world;
    std::vector<Rgb> tints;
    // Stands in for the real picker and notes the tint each time the page builds one. It captures
    // locals by reference, so they must be declared before the page and outlive its updates.
    world.plugins.setStylePickerBuilder([&](Published<VisualizerStyle>& selection, const Rgb& tint) {
        // Compares addresses: the picker must be given the preference itself, so that a choice
        // made in it changes the setting directly.
        EXPECT_EQ(&selection, &world.preferences->visualizerStyle);
        tints.push_back(tint);
        return std::unique_ptr<Gtk::Widget>(new Gtk::Label("picker"));
    });
    gt::TestWindow window;
    auto* page = Gtk::manage(new AppearanceSettings(*world.services, true));
    window.showView(page);
    // Exactly one build for a fresh page; the assertion also makes tints.back() valid below.
    ASSERT_EQ(tints.size(), 1u);
    EXPECT_EQ(tints.back(), Brand::pink());

    world.preferences->customAccentHex = "#00FF00";
    // Two settings change before the loop settles. The check reads the last tint, so it does not
    // matter whether the page rebuilt once or twice.
    world.preferences->accentMode = AccentMode::custom;
    gt::settle();
    EXPECT_EQ(tints.back(), (Rgb{0, 1, 0, 1}));
    // Here the mode stays custom and the colour alone changes, so the page has to follow the hex
    // value as well as the mode.
    world.preferences->customAccentHex = "#0000FF";
    gt::settle();
    EXPECT_EQ(tints.back(), (Rgb{0, 0, 1, 1}));
    int shownPickers = 0;
    // Each comparison adds 0 or 1, counting the labels made by the builder above. A page that
    // added new pickers without removing old ones would give more than 1.
    for (Gtk::Label* label : all<Gtk::Label>(*page)) shownPickers += label->get_text() == "picker";
    EXPECT_EQ(shownPickers, 1) << "each tint replaces the picker before it";
    // The custom colour is still "#0000FF" in the store, but outside custom mode it must be
    // ignored and the brand pink used again.
    world.preferences->accentMode = AccentMode::artwork;
    gt::settle();
    EXPECT_EQ(tints.back(), Brand::pink());
}

} // namespace
} // namespace corvalune::app
