/*
 * Keeps the settings as observable properties backed by a UserDefaults store. The constructor
 * first ties each property to its key, then registers the defaults and loads the stored values.
 * After that, a change to a property runs its handler, which encodes the value, stores it and
 * posts didChangeNotification. The isLoading flag keeps load() from triggering the same path.
 * Enumerations are stored as raw texts, and texts that are not recognised fall back to a fixed
 * choice.
 */
#include "Corvalune/base/Preferences.hpp"

#include <array>
#include <utility>

namespace corvalune::app {
namespace {

using nlohmann::json;

// Serves both saving and loading. A style without a row here would be saved as "bars" and so come
// back as bars after the next load.
constexpr std::array<std::pair<VisualizerStyle, std::string_view>, 8> visualizerStyles{{
    {VisualizerStyle::bars, "bars"},
    {VisualizerStyle::mirror, "mirror"},
    {VisualizerStyle::wave, "wave"},
    {VisualizerStyle::pulse, "pulse"},
    {VisualizerStyle::bounce, "bounce"},
    {VisualizerStyle::retro, "retro"},
    {VisualizerStyle::note, "note"},
    {VisualizerStyle::headphones, "headphones"},
}};

std::string_view rawValue(Preferences::ScreenMode mode)
{
    return mode == Preferences::ScreenMode::active ? "active" : "builtIn";
}

} // namespace

std::string_view rawValue(VisualizerStyle style)
{
    for (const auto& [value, text] : visualizerStyles)
        if (value == style) return text;
    return "bars";
}

std::string_view rawValue(BatteryBorderMode mode)
{
    switch (mode) {
    case BatteryBorderMode::off: return "off";
    case BatteryBorderMode::always: return "always";
    // Leaves the switch to share the return below, which also covers values outside the
    // enumeration.
    case BatteryBorderMode::pluggedIn: break;
    }
    return "pluggedIn";
}

std::string_view rawValue(AccentMode mode) { return mode == AccentMode::custom ? "custom" : "artwork"; }

Preferences& Preferences::shared()
{
    // Allocated once and never destroyed, so references to it stay valid while the process exits.
    static Preferences* preferences = new Preferences(UserDefaults::standard());
    return *preferences;
}

json Preferences::registeredDefaults()
{
    // The keys must match those in the constructor and load() letter for letter, since nothing
    // links them at compile time. hasCompletedFirstRunKey is registered here although load()
    // copies it into no property.
    return json{
        {"openOnHover", true},
        {"hoverOpenDelay", 0.22},
        {"hapticFeedback", true},
        {"showClosedActivity", true},
        {"visualizerStyle", "bars"},
        {"showSongChangePeek", true},
        {"showChargingPeek", true},
        {"batteryBorderMode", "pluggedIn"},
        {"batteryBorderWidth", 2.0},
        {"batteryColorHex", "#33DB66"},
        {"simulatedNotchWidth", 190.0},
        {"simulatedNotchHeight", 32.0},
        {"panelCornerRadius", 18.0},
        {"screenMode", "builtIn"},
        {"accentMode", "artwork"},
        {"customAccentHex", "#FF375F"},
        {"enableAppleMusic", true},
        {"enableSpotify", true},
        {"enableSystemPlayer", true},
        {"enableBrowserScripting", true},
        {"enableBrowserBridge", true},
        {"bridgePort", 17872},
        {"enableMediaKeys", false},
        {"enableLyrics", true},
        {"autoShowLyrics", true},
        {"lyricsOffset", 0.0},
        {hasCompletedFirstRunKey, false},
    };
}

std::optional<std::uint16_t> Preferences::usablePort(std::int64_t port)
{
    // The range is checked on the wide integer before narrowing: 65537 cast directly to 16 bits
    // would become port 1. Here 0 and 65536 give none, while 17872 passes.
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// Installs the save handler of one property. The handler captures this object and the property by
// address, so both must stay where they are for as long as it can run. It reads the value when it
// runs, not when it is installed.
template <class T, class Encode>
void Preferences::persist(Published<T>& property, const char* key, Encode encode)
{
    property.setDidSet([this, &property, key, encode] {
        // Without this check, load() would write each value it has just read back to the store,
        // turning defaults into stored values, and would notify observers while half the
        // properties are still old.
        if (isLoading) return;
        // Stored before the post, because observers run inside post() and may read the store.
        defaults.set(key, encode(property.get()));
        center_.post(didChangeNotification);
    });
}

Preferences::Preferences(UserDefaults& store, NotificationCenter& center) : defaults(store), center_(center)
{
    auto same = [](const auto& value) { return json(value); };
    // The rawValue() overload is picked by the property's type, so one lambda serves all the
    // enumerations. The string_view is copied into a string before it becomes JSON.
    auto raw = [](const auto& value) { return json(std::string(rawValue(value))); };
    persist(openOnHover, "openOnHover", same);
    persist(hoverOpenDelay, "hoverOpenDelay", same);
    persist(hapticFeedback, "hapticFeedback", same);
    persist(showClosedActivity, "showClosedActivity", same);
    persist(visualizerStyle, "visualizerStyle", raw);
    persist(showSongChangePeek, "showSongChangePeek", same);
    persist(showChargingPeek, "showChargingPeek", same);
    persist(batteryBorderMode, "batteryBorderMode", raw);
    persist(batteryBorderWidth, "batteryBorderWidth", same);
    persist(batteryColorHex, "batteryColorHex", same);
    persist(simulatedNotchWidth, "simulatedNotchWidth", same);
    persist(simulatedNotchHeight, "simulatedNotchHeight", same);
    persist(panelCornerRadius, "panelCornerRadius", same);
    persist(screenMode, "screenMode", raw);
    persist(accentMode, "accentMode", raw);
    persist(customAccentHex, "customAccentHex", same);
    persist(enableAppleMusic, "enableAppleMusic", same);
    persist(enableSpotify, "enableSpotify", same);
    persist(enableSystemPlayer, "enableSystemPlayer", same);
    persist(enableBrowserScripting, "enableBrowserScripting", same);
    persist(enableBrowserBridge, "enableBrowserBridge", same);
    persist(bridgePort, "bridgePort", same);
    persist(enableMediaKeys, "enableMediaKeys", same);
    persist(enableLyrics, "enableLyrics", same);
    persist(autoShowLyrics, "autoShowLyrics", same);
    persist(lyricsOffset, "lyricsOffset", same);

    // Must come before load(), which reads keys that may have no stored value yet.
    defaults.registerDefaults(registeredDefaults());
    load();
}

void Preferences::load()
{
    // Stays set until the last property is assigned; an assignment placed after the reset below
    // would be saved and announced like a user's change.
    isLoading = true;
    auto text = [this](const char* key) { return defaults.stringForKey(key); };

    openOnHover = defaults.boolForKey("openOnHover");
    hoverOpenDelay = defaults.doubleForKey("hoverOpenDelay");
    hapticFeedback = defaults.boolForKey("hapticFeedback");
    showClosedActivity = defaults.boolForKey("showClosedActivity");
    showSongChangePeek = defaults.boolForKey("showSongChangePeek");
    {
        // Remains bars when the stored text is absent or matches no row.
        VisualizerStyle style = VisualizerStyle::bars;
        if (auto stored = text("visualizerStyle"))
            for (const auto& [value, name] : visualizerStyles)
                if (*stored == name) style = value;
        visualizerStyle = style;
    }
    showChargingPeek = defaults.boolForKey("showChargingPeek");
    {
        auto stored = text("batteryBorderMode");
        // An absent text compares unequal to both words, so it ends as pluggedIn, just like an
        // unknown one.
        batteryBorderMode = stored == "off"      ? BatteryBorderMode::off
                            : stored == "always" ? BatteryBorderMode::always
                                                 : BatteryBorderMode::pluggedIn;
    }
    batteryBorderWidth = defaults.doubleForKey("batteryBorderWidth");
    // Repeats the registered default for when the store yields no string; change both together.
    batteryColorHex = text("batteryColorHex").value_or("#33DB66");
    simulatedNotchWidth = defaults.doubleForKey("simulatedNotchWidth");
    simulatedNotchHeight = defaults.doubleForKey("simulatedNotchHeight");
    panelCornerRadius = defaults.doubleForKey("panelCornerRadius");
    // Only the exact text "active" selects that mode; absent or unknown text means builtIn.
    screenMode = text("screenMode") == "active" ? ScreenMode::active : ScreenMode::builtIn;
    accentMode = text("accentMode") == "custom" ? AccentMode::custom : AccentMode::artwork;
    customAccentHex = text("customAccentHex").value_or("#FF375F");
    enableAppleMusic = defaults.boolForKey("enableAppleMusic");
    enableSpotify = defaults.boolForKey("enableSpotify");
    enableSystemPlayer = defaults.boolForKey("enableSystemPlayer");
    enableBrowserScripting = defaults.boolForKey("enableBrowserScripting");
    enableBrowserBridge = defaults.boolForKey("enableBrowserBridge");
    // Taken as stored, with no range check; usablePort() is what narrows a number to a valid port.
    bridgePort = defaults.integerForKey("bridgePort");
    enableMediaKeys = defaults.boolForKey("enableMediaKeys");
    enableLyrics = defaults.boolForKey("enableLyrics");
    autoShowLyrics = defaults.boolForKey("autoShowLyrics");
    lyricsOffset = defaults.doubleForKey("lyricsOffset");
    isLoading = false;
}

} // namespace corvalune::app
