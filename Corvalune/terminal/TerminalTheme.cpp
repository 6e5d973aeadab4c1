/*
 * Holds the built-in terminal colour themes and looks them up by id. The table is built once, and
 * both all and named hand out references into it, so callers share the same theme objects. Colours
 * stay as text in the table; rgb turns one into bytes on request and reports text it cannot parse
 * as no value.
 */
#include "Corvalune/terminal/TerminalTheme.hpp"

#include "Corvalune/drawing/Color.hpp"

namespace corvalune::app {
namespace {

// The published Solarized tones and accents.
namespace solarized {
constexpr const char* base03 = "#002B36";
constexpr const char* base02 = "#073642";
constexpr const char* base01 = "#586E75";
constexpr const char* base00 = "#657B83";
constexpr const char* base0 = "#839496";
constexpr const char* base1 = "#93A1A1";
constexpr const char* base2 = "#EEE8D5";
constexpr const char* base3 = "#FDF6E3";
constexpr const char* yellow = "#B58900";
constexpr const char* orange = "#CB4B16";
constexpr const char* red = "#DC322F";
constexpr const char* magenta = "#D33682";
constexpr const char* violet = "#6C71C4";
constexpr const char* blue = "#268BD2";
constexpr const char* cyan = "#2AA198";
constexpr const char* green = "#859900";
} // namespace solarized

} // namespace

const std::vector<TerminalTheme>& TerminalTheme::all()
{
    using namespace solarized;
    // Built on the first call and kept until the program ends, so references to its themes stay
    // valid. Each theme's fields follow the declaration order of the struct, and the first entry
    // doubles as the fallback of named.
    static const std::vector<TerminalTheme> themes{
        {"notch",
         "Darev",
         "#000000",
         "#E8E8E8",
         "#F2F2F2",
         "#3B3F58",
         {"#3A3A3A", "#FF5C57", "#5AF78E", "#F3F99D", "#57C7FF", "#FF6AC1", "#9AEDFE", "#E8E8E8", "#6A6A6A", "#FF7A75",
          "#7DFAA6", "#F7FBB8", "#7DD5FF", "#FF8ED0", "#B8F2FE", "#FFFFFF"}},
        {"midnight",
         "Midnight",
         "#0F1117",
         "#C5C8C6",
         "#AEAFAD",
         "#373B41",
         {"#1D1F21", "#CC6666", "#B5BD68", "#F0C674", "#81A2BE", "#B294BB", "#8ABEB7", "#C5C8C6", "#666666", "#D54E53",
          "#B9CA4A", "#E7C547", "#7AA6DA", "#C397D8", "#70C0B1", "#EAEAEA"}},
        {"solarized-dark",
         "Solarized Dark",
         base03,
         base0,
         base1,
         base02,
         {base02, red, green, yellow, blue, magenta, cyan, base2, base03, orange, base01, base00, base0, violet, base1,
          base3}},
    };
    return themes;
}

const TerminalTheme& TerminalTheme::named(std::string_view id)
{
    for (const auto& theme : all())
        if (theme.id == id) return theme;
    // An unknown or empty id lands here, so callers need no check for a missing theme; this relies
    // on the table never being empty.
    return all().front();
}

std::optional<TerminalTheme::RGB> TerminalTheme::rgb(std::string_view text)
{
    auto value = hexColorValue(text);
    if (!value) return std::nullopt;
    // Each cast keeps the lowest eight bits after the shift: "#268BD2" gives 0x26, 0x8B and 0xD2,
    // or 38, 139 and 210.
    return RGB{static_cast<std::uint8_t>(*value >> 16), static_cast<std::uint8_t>(*value >> 8),
               static_cast<std::uint8_t>(*value)};
}

} // namespace corvalune::app
