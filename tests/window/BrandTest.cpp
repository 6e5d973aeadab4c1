// Brand colours and gradient, the badge's symbol size, the About version line, the Appearance page's
// colour binding and footer rule, and the plug-in seam.
#include "Corvalune/widgets/Brand.hpp"
#include "Corvalune/base/AppInfo.hpp"
#include "Corvalune/window/AboutView.hpp"
#include "Corvalune/window/AppNavigation.hpp"
#include "Corvalune/window/AppearanceSettings.hpp"
#include "Corvalune/window/BrandBadge.hpp"
#include "Corvalune/window/WindowPlugins.hpp"

#include <gtest/gtest.h>

namespace corvalune::app {
namespace {

// These tests check small functions behind the brand and the window's pages by their return
// values, without showing a widget. Most pass fixed inputs to static functions and compare
// colours, sizes or text. The last one registers a page builder in a WindowPlugins object and
// counts how often it is called.
TEST(Brand, Colours)
{
    EXPECT_EQ(hexString(Brand::pink()), "#FF54BF");
    EXPECT_EQ(hexString(Brand::violet()), "#9E66FF");
    EXPECT_EQ(hexString(Brand::blue()), "#408FFF");
    auto stops = Brand::gradientStops();
    EXPECT_EQ(stops[0].first, 0.0);
    EXPECT_EQ(stops[1].first, 0.5);
    EXPECT_EQ(stops[2].first, 1.0);
    EXPECT_EQ(stops[0].second, Brand::pink());
    EXPECT_EQ(stops[1].second, Brand::violet());
    EXPECT_EQ(stops[2].second, Brand::blue());
    // Horizontal, leading to trailing.
    cairo_pattern_t* gradient = Brand::gradient(10, 74);
    double x0, y0, x1, y1;
    cairo_pattern_get_linear_points(gradient, &x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(x1, 74);
    // Only equality matters for y: a line with equal y values is horizontal at whatever height it
    // lies.
    EXPECT_EQ(y0, y1);
    // The caller owns the pattern that gradient() returns and has to release it.
    cairo_pattern_destroy(gradient);
}

TEST(BrandBadge, SymbolSize)
{
    // The symbol is 0.42 of the badge: 64 * 0.42 = 26.88, which becomes 27 whole pixels.
    EXPECT_DOUBLE_EQ(BrandBadge::symbolSize(64), 26.88);
    EXPECT_EQ(BrandBadge::symbolPixelSize(64), 27);
}

TEST(AboutView, VersionText)
{
    EXPECT_EQ(AboutView::versionText("1.4", "27"), "Version 1.4 (27)");
    // An empty string and a null pointer both count as missing and give way to the fallback.
    EXPECT_EQ(AboutView::versionText(AppInfo::orFallback("", "dev"), AppInfo::orFallback(nullptr, "0")),
              "Version dev (0)");
}

TEST(AppearanceSettings, TintBinding)
{
    struct Row {
        const char *stored, *shown;
    };
    // Surrounding spaces, lower case and a missing # are accepted. Text that isn't a colour,
    // including the five-digit "#12AB3", shows the default #738CF2 instead.
    const Row rows[] = {{"#FF375F", "#FF375F"}, {" #ff375f ", "#FF375F"}, {"zzz", "#738CF2"},
                        {"", "#738CF2"},        {"#12AB3", "#738CF2"},    {"12AB34", "#12AB34"}};
    for (const auto& row : rows)
        EXPECT_EQ(hexString(AppearanceSettings::tintFromHex(row.stored)), row.shown) << row.stored;
    // Hex 12, AB and 34 are 18, 171 and 52. Dividing by 255 and formatting again must give back
    // the same bytes, or a stored colour would drift each time it is saved.
    EXPECT_EQ(hexString(Rgb{18 / 255.0, 171 / 255.0, 52 / 255.0, 1}), "#12AB34");
}

TEST(AppearanceSettings, SimulatedNotchFooter)
{
    NotchScreenMetrics notched;
    notched.hasPhysicalNotch = true;
    NotchScreenMetrics plain;
    EXPECT_EQ(AppearanceSettings::simulatedNotchFooter(notched),
              "This display has a real notch, so these are unused. They apply on external and older displays.");
    const std::string none = "This display has no notch, so Corvalune Terminal draws one of its own at this size.";
    EXPECT_EQ(AppearanceSettings::simulatedNotchFooter(plain), none);
    // With no screen metrics at all, the text is the one for a display without a notch.
    EXPECT_EQ(AppearanceSettings::simulatedNotchFooter(std::nullopt), none);
}

TEST(WindowPlugins, BuildsWhatIsRegisteredEachTime)
{
    WindowPlugins plugins;
    AppNavigation navigation;
    EXPECT_EQ(plugins.buildPage(AppPage::terminal, navigation), nullptr);
    EXPECT_EQ(plugins.buildStep(OnboardingStep::phone), nullptr);
    int pageCalls = 0;
    AppNavigation* seen = nullptr;
    // The builder returns an empty pointer, so no widget is needed; the call count and the address
    // it saw are the evidence.
    plugins.setPageBuilder(AppPage::terminal, [&](AppNavigation& nav) {
        ++pageCalls;
        seen = &nav;
        return std::unique_ptr<Gtk::Widget>();
    });
    plugins.buildPage(AppPage::terminal, navigation);
    plugins.buildPage(AppPage::terminal, navigation);
    // Two builds mean two calls, so a built page is not kept and handed out again.
    EXPECT_EQ(pageCalls, 2);
    EXPECT_EQ(seen, &navigation);
    // Registering one page leaves the others without a builder, and those still give null.
    EXPECT_EQ(plugins.buildPage(AppPage::home, navigation), nullptr);
}

} // namespace
} // namespace corvalune::app
