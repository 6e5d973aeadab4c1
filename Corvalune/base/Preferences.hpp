#pragma once
// The app's settings other than the terminal's: one published property per settings key, each with a
// registered default, read once at creation, written whenever it is assigned (never while loading), and
// announced with "corvalune.preferences.didChange". Main thread only.

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/base/UserDefaults.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune::app {

enum class VisualizerStyle { bars, mirror, wave, pulse, bounce, retro, note, headphones };
enum class BatteryBorderMode { off, pluggedIn, always };
enum class AccentMode { artwork, custom };

std::string_view rawValue(VisualizerStyle style);
std::string_view rawValue(BatteryBorderMode mode);
std::string_view rawValue(AccentMode mode);

class Preferences {
public:
    enum class ScreenMode { builtIn, active };

    static constexpr const char* didChangeNotification = "corvalune.preferences.didChange";
    static constexpr const char* hasCompletedFirstRunKey = "hasCompletedFirstRun";

    // The process-wide instance over UserDefaults::standard().
    static Preferences& shared();

    explicit Preferences(UserDefaults& defaults, NotificationCenter& center = NotificationCenter::defaultCenter());
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    UserDefaults& defaults;

    Published<bool> openOnHover{true};
    Published<double> hoverOpenDelay{0.22};
    Published<bool> hapticFeedback{true};
    Published<bool> showClosedActivity{true};
    Published<VisualizerStyle> visualizerStyle{VisualizerStyle::bars};
    Published<bool> showSongChangePeek{true};
    Published<bool> showChargingPeek{true};
    Published<BatteryBorderMode> batteryBorderMode{BatteryBorderMode::pluggedIn};
    Published<double> batteryBorderWidth{2};
    Published<std::string> batteryColorHex{"#33DB66"};
    Published<double> simulatedNotchWidth{190};
    Published<double> simulatedNotchHeight{32};
    Published<double> panelCornerRadius{18};
    Published<ScreenMode> screenMode{ScreenMode::builtIn};
    Published<AccentMode> accentMode{AccentMode::artwork};
    Published<std::string> customAccentHex{"#FF375F"};
    Published<bool> enableAppleMusic{true};
    Published<bool> enableSpotify{true};
    Published<bool> enableSystemPlayer{true};
    Published<bool> enableBrowserScripting{true};
    Published<bool> enableBrowserBridge{true};
    Published<std::int64_t> bridgePort{17872};
    Published<bool> enableMediaKeys{false};
    Published<bool> enableLyrics{true};
    Published<bool> autoShowLyrics{true};
    Published<double> lyricsOffset{0};

    // Reads every key into its property; writes nothing and posts nothing.
    void load();

    // The 27 registered defaults, as registered with the store.
    static nlohmann::json registeredDefaults();

    // The stored port when it is a usable TCP port (1…65535); the store keeps whatever was entered.
    static std::optional<std::uint16_t> usablePort(std::int64_t port);

private:
    template <class T, class Encode>
    void persist(Published<T>& property, const char* key, Encode encode);

    NotificationCenter& center_;
    bool isLoading = false;
};

} // namespace corvalune::app
