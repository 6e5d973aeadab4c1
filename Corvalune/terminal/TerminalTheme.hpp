#pragma once
// The colour themes of the terminal views. Colours are "#RRGGBB" texts, parsed where they are drawn.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::app {

struct TerminalTheme {
    struct RGB {
        std::uint8_t red = 0, green = 0, blue = 0;
        friend bool operator==(const RGB&, const RGB&) = default;
    };

    std::string id;
    std::string name;
    std::string background;
    std::string foreground;
    std::string cursor;
    std::string selection;
    std::vector<std::string> ansi; // 16 entries: the normal colours, then their bright forms

    friend bool operator==(const TerminalTheme&, const TerminalTheme&) = default;

    // "notch" ("Darev"), "midnight", "solarized-dark", in this order.
    static const std::vector<TerminalTheme>& all();
    // The theme with exactly this id, else the first one.
    static const TerminalTheme& named(std::string_view id);
    // The bytes of a colour text: spaces and tabs around it ignored, an optional "#", six hex digits.
    static std::optional<RGB> rgb(std::string_view text);
};

} // namespace corvalune::app
