/*
 * Keeps the terminal's settings in step with the stored ones. The constructor first gives the
 * properties their write callbacks, then registers the defaults and loads. While load runs,
 * isLoading holds the callbacks back, so filling the properties neither writes nor posts; later
 * assignments do both. Numbers are stored as given, and size and font bring them into range when
 * asked.
 */
#include "Corvalune/terminal/TerminalPreferences.hpp"

#include "Corvalune/base/Preferences.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace corvalune::app {

using nlohmann::json;

std::string TerminalFont::description() const
{
    char size[32];
    // %g drops trailing zeros, so Monospace at 12.0 becomes "Monospace 12". The member needs
    // this-> because the buffer has the same name.
    std::snprintf(size, sizeof size, "%g", this->size);
    return family + " " + size;
}

TerminalPreferences& TerminalPreferences::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static TerminalPreferences* preferences = new TerminalPreferences(UserDefaults::standard());
    return *preferences;
}

// The numbers and switches depend on these entries, since load gives them no fallback of its own;
// the texts have one there as well. A new key needs an entry here, a persist call and a line in
// load.
json TerminalPreferences::registeredDefaults()
{
    return json{
        {"terminal.hoverTarget", "player"},      {"terminal.width", 760.0},        {"terminal.height", 440.0},
        {"terminal.fontName", systemMonospace},  {"terminal.fontSize", 12.0},      {"terminal.theme", "notch"},
        {"terminal.cursorShape", "block"},       {"terminal.cursorBlink", true},   {"terminal.scrollback", 10000},
        {"terminal.optionAsMeta", true},         {"terminal.startDirectory", "~"}, {"terminal.shellOverride", ""},
        {"terminal.focusOnOpen", true},          {"terminal.phoneAccess", false},  {"terminal.phoneAnywhere", false},
        {"terminal.modeHotKey", "controlSpace"},
    };
}

const std::vector<TerminalPreferences::HoverTarget>& TerminalPreferences::allHoverTargets()
{
    static const std::vector<HoverTarget> all{HoverTarget::player, HoverTarget::terminal};
    return all;
}

const std::vector<TerminalPreferences::CursorShape>& TerminalPreferences::allCursorShapes()
{
    static const std::vector<CursorShape> all{CursorShape::block, CursorShape::bar, CursorShape::underline};
    return all;
}

std::string_view TerminalPreferences::rawValue(HoverTarget value)
{
    return value == HoverTarget::terminal ? "terminal" : "player";
}

// These texts are what the settings file holds, and load compares against the same spellings, so a
// change here must be made there too. The block case leaves the switch for the last return, which
// also serves a value outside the enum.
std::string_view TerminalPreferences::rawValue(CursorShape value)
{
    switch (value) {
    case CursorShape::bar: return "bar";
    case CursorShape::underline: return "underline";
    case CursorShape::block: break;
    }
    return "block";
}

std::string_view TerminalPreferences::rawValue(HotKeyPreset value)
{
    return value == HotKeyPreset::off ? "off" : "controlSpace";
}

// The callback keeps the property by reference and the key as a bare pointer. Both last long
// enough because the constructor passes its own members and string literals, and the class can't
// be copied, so this stays right as well.
template <class T, class Encode>
void TerminalPreferences::persist(Published<T>& property, const char* key, Encode encode)
{
    property.setDidSet([this, &property, key, encode] {
        if (isLoading) return;
        defaults.set(key, encode(property.get()));
        // Posted after the write, so a listener that reads the store finds the new value.
        center_.post(Preferences::didChangeNotification);
    });
}

TerminalPreferences::TerminalPreferences(UserDefaults& store, NotificationCenter& center)
    : defaults(store), center_(center)
{
    // Two encoders for persist: same stores the value directly as JSON, while raw stores an enum
    // as its text, with the rawValue overload chosen by the enum's type.
    auto same = [](const auto& value) { return json(value); };
    auto raw = [](const auto& value) { return json(std::string(rawValue(value))); };

    // The hover target is held on the terminal: any other value is put back, which writes once.
    hoverTarget.setDidSet([this] {
        // Assigning player comes in here, and putting terminal back runs this callback a second
        // time. That inner run writes and posts, and the outer one returns without doing either.
        if (hoverTarget.get() != HoverTarget::terminal) {
            hoverTarget = HoverTarget::terminal;
            return;
        }
        if (isLoading) return;
        defaults.set("terminal.hoverTarget", std::string(rawValue(hoverTarget.get())));
        center_.post(Preferences::didChangeNotification);
    });
    persist(width, "terminal.width", same);
    persist(height, "terminal.height", same);
    persist(fontName, "terminal.fontName", same);
    persist(fontSize, "terminal.fontSize", same);
    persist(themeID, "terminal.theme", same);
    persist(cursorShape, "terminal.cursorShape", raw);
    persist(cursorBlink, "terminal.cursorBlink", same);
    persist(scrollback, "terminal.scrollback", same);
    persist(optionAsMeta, "terminal.optionAsMeta", same);
    persist(startDirectory, "terminal.startDirectory", same);
    persist(shellOverride, "terminal.shellOverride", same);
    persist(focusOnOpen, "terminal.focusOnOpen", same);
    persist(phoneAccess, "terminal.phoneAccess", same);
    persist(phoneAnywhere, "terminal.phoneAnywhere", same);
    persist(modeHotKey, "terminal.modeHotKey", raw);

    // Must come before load, which would otherwise read missing numbers and switches without their
    // defaults.
    defaults.registerDefaults(registeredDefaults());
    load();
}

void TerminalPreferences::load()
{
    // Stays true until the last property is filled; an assignment placed after it is cleared would
    // be written back and announced.
    isLoading = true;
    auto text = [this](const char* key, const char* fallback) { return defaults.stringForKey(key).value_or(fallback); };
    // The stored hover target is not read: the property is held on the terminal whatever the store
    // says.
    hoverTarget = HoverTarget::terminal;
    width = defaults.doubleForKey("terminal.width");
    height = defaults.doubleForKey("terminal.height");
    fontName = text("terminal.fontName", systemMonospace);
    fontSize = defaults.doubleForKey("terminal.fontSize");
    themeID = text("terminal.theme", "notch");
    {
        // A missing string equals neither text, so it gives block, as an unknown one does. The hot
        // key below works alike: anything but "off" means controlSpace.
        auto shape = defaults.stringForKey("terminal.cursorShape");
        cursorShape = shape == "bar"         ? CursorShape::bar
                      : shape == "underline" ? CursorShape::underline
                                             : CursorShape::block;
    }
    cursorBlink = defaults.boolForKey("terminal.cursorBlink");
    scrollback = defaults.integerForKey("terminal.scrollback");
    optionAsMeta = defaults.boolForKey("terminal.optionAsMeta");
    startDirectory = text("terminal.startDirectory", "~");
    shellOverride = text("terminal.shellOverride", "");
    focusOnOpen = defaults.boolForKey("terminal.focusOnOpen");
    phoneAccess = defaults.boolForKey("terminal.phoneAccess");
    phoneAnywhere = defaults.boolForKey("terminal.phoneAnywhere");
    modeHotKey = defaults.stringForKey("terminal.modeHotKey") == "off" ? HotKeyPreset::off : HotKeyPreset::controlSpace;
    isLoading = false;
}

// A stored 2000 × 100 gives 1400 × 260, while the properties keep 2000 and 100.
TerminalPreferences::Size TerminalPreferences::size() const
{
    return {widthRange.clamp(width.get()), heightRange.clamp(height.get())};
}

// Lists the installed families anew on each call and stops comparing at the first match. Without a
// font map the answer is false, which makes font fall back to the system monospace.
bool TerminalPreferences::hasFontFamily(const std::string& family)
{
    PangoFontMap* map = pango_cairo_font_map_get_default(); // owned by Pango
    if (!map) return false;
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = strcasecmp(pango_font_family_get_name(families[i]), family.c_str()) == 0;
    // Only the array is freed; the families in it belong to the font map.
    g_free(families);
    return found;
}

// The result is worked out on each call and the settings stay untouched: a stored size of 40 gives
// 24, and the name of a family that isn't installed remains in fontName. The cheap name tests come
// first, so the families are listed only for a name that needs looking up.
TerminalFont TerminalPreferences::font() const
{
    double size = fontSizeRange.clamp(fontSize.get());
    const std::string& name = fontName.get();
    // "SF Mono" is what settings from the other edition hold for the system monospace.
    if (name == systemMonospace || name == "SF Mono" || name.empty() || !hasFontFamily(name))
        return {systemMonospace, size};
    return {name, size};
}

} // namespace corvalune::app
