#include "Corvalune/music/MusicPages.hpp"

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/music/extras/BatterySettings.hpp"
#include "Corvalune/music/extras/MediaSettings.hpp"
#include "Corvalune/music/extras/PowerMonitor.hpp"
#include "Corvalune/music/extras/SleepTimer.hpp"
#include "Corvalune/music/extras/SleepTimerView.hpp"
#include "Corvalune/music/lyrics/LyricsRepository.hpp"
#include "Corvalune/music/lyrics/LyricsSettings.hpp"
#include "Corvalune/music/lyrics/VisualizerStylePicker.hpp"
#include "Corvalune/music/media/AccessibilityPermission.hpp"
#include "Corvalune/music/media/AccessibilityTrust.hpp"
#include "Corvalune/shell/DisplayActivity.hpp"
#include "Corvalune/window/WindowPlugins.hpp"

namespace corvalune::app {

void registerMusicPages(WindowPlugins& plugins)
{
    // One reading, no monitoring: whether UPower reports a battery at all.
    plugins.setBatteryProbe([] { return PowerMonitor::read().has_value(); });
    plugins.setPageBuilder(AppPage::sleepTimer, [](AppNavigation&) -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<SleepTimerView>(SleepTimer::shared(), 20);
    });
    plugins.setPageBuilder(AppPage::battery, [&plugins](AppNavigation&) -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<BatterySettings>(Preferences::shared(), plugins.hasBattery());
    });
    plugins.setPageBuilder(AppPage::media, [](AppNavigation&) -> std::unique_ptr<Gtk::Widget> {
        // This system grants no accessibility trust, so the page reads the untrusted status; the shared
        // permission (and its timer) comes into being only when a button asks for it.
        MediaSettings::Actions actions;
        actions.openAccessibilitySettings = [] { AccessibilityPermission::shared()->openSystemSettings(); };
        actions.revealApp = [] { AccessibilityPermission::shared()->revealInFinder(); };
        return std::make_unique<MediaSettings>(Preferences::shared(), AccessibilityTrust::untrusted(), actions);
    });
    plugins.setPageBuilder(AppPage::lyrics, [](AppNavigation&) -> std::unique_ptr<Gtk::Widget> {
        // Clearing empties the cache on disk through a repository of its own.
        return std::make_unique<LyricsSettings>(Preferences::shared(), LyricsRepository::create());
    });
    plugins.setStylePickerBuilder(
        [](Published<VisualizerStyle>& selection, const Rgb& tint) -> std::unique_ptr<Gtk::Widget> {
            return std::make_unique<VisualizerStylePicker>(selection, tint, 4, &DisplayActivity::shared().isVisible);
        });
}

} // namespace corvalune::app
