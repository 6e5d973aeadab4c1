#pragma once
// The terminal's settings: every "terminal." key of the settings file, one published property each, with
// registered defaults, read once at creation, written on every assignment (never while loading) and
// announced with "corvalune.preferences.didChange". Main thread only.

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/base/Published.hpp"
#include "Corvalune/base/UserDefaults.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::app {

// The font of the terminal views: a family name and a size in points.
struct TerminalFont {
    std::string family;
    double size = 12;
    friend bool operator==(const TerminalFont&, const TerminalFont&) = default;
    // "Family 12" for a Pango font description.
    std::string description() const;
};

class TerminalPreferences {
public:
    enum class HoverTarget { player, terminal };
    enum class CursorShape { block, bar, underline };
    // The global hot key choices, stored as "controlSpace" and "off".
    enum class HotKeyPreset { controlSpace, off };

    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    // The name that stands for the system's monospaced font.
    static constexpr const char* systemMonospace = "Monospace";

    // Stored numbers are kept as they are and brought into these ranges where they are read.
    struct Range {
        double lower = 0;
        double upper = 0;
        // Not a number gives the lower end.
        double clamp(double value) const { return std::isnan(value) ? lower : std::clamp(value, lower, upper); }
    };
    static constexpr Range widthRange{520, 1400};
    static constexpr Range heightRange{260, 900};
    static constexpr Range fontSizeRange{9, 24};
    static constexpr std::int64_t minimumScrollback = 1000;
    // The lines each view keeps for a stored scrollback.
    static std::int64_t scrollbackLines(std::int64_t stored) { return std::max(minimumScrollback, stored); }

    static TerminalPreferences& shared();

    explicit TerminalPreferences(UserDefaults& defaults,
                                 NotificationCenter& center = NotificationCenter::defaultCenter());
    TerminalPreferences(const TerminalPreferences&) = delete;
    TerminalPreferences& operator=(const TerminalPreferences&) = delete;

    UserDefaults& defaults;
    bool isLoading = false;

    Published<HoverTarget> hoverTarget{HoverTarget::player};
    Published<double> width{760};
    Published<double> height{440};
    Published<std::string> fontName{systemMonospace};
    Published<double> fontSize{12};
    Published<std::string> themeID{"notch"};
    Published<CursorShape> cursorShape{CursorShape::block};
    Published<bool> cursorBlink{true};
    Published<std::int64_t> scrollback{10000};
    Published<bool> optionAsMeta{true};
    Published<std::string> startDirectory{"~"};
    Published<std::string> shellOverride{""};
    Published<bool> focusOnOpen{true};
    Published<bool> phoneAccess{false};
    Published<bool> phoneAnywhere{false};
    Published<HotKeyPreset> modeHotKey{HotKeyPreset::controlSpace};

    // Reads every key into its property; writes and posts nothing.
    void load();

    // The panel size, clamped to 520…1400 × 260…900.
    Size size() const;
    // The views' font: the size clamped to 9…24; a family that is not installed gives the system monospace.
    TerminalFont font() const;

    static nlohmann::json registeredDefaults();
    static const std::vector<HoverTarget>& allHoverTargets();
    static const std::vector<CursorShape>& allCursorShapes();
    static std::string_view rawValue(HoverTarget value);
    static std::string_view rawValue(CursorShape value);
    static std::string_view rawValue(HotKeyPreset value);

    // Whether a font family of this name is installed (case-insensitive, as the font library matches).
    static bool hasFontFamily(const std::string& family);

private:
    template <class T, class Encode>
    void persist(Published<T>& property, const char* key, Encode encode);

    NotificationCenter& center_;
};

} // namespace corvalune::app
