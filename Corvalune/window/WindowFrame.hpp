#pragma once
// The app window's frame kept across runs: "x y w h" in whole pixels under one settings key. A saved
// frame comes from an editable file, so it is used only when it is sound and lies on a screen, and it is
// grown to the window's minimum and shrunk to that screen's work area.

#include "Corvalune/base/UserDefaults.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

struct FrameRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const FrameRect&) const = default;
};

struct WindowFrame {
    // The settings key the frame is kept under.
    static constexpr const char* key = "appWindowFrame";
    // The key earlier versions kept it under: a frame found only there is moved to `key` the first time it
    // is read, and a leftover beside `key` is dropped.
    static constexpr const char* earlierKey = "NSWindow Frame CorvaluneAppWindow";

    // The saved frame's text, as stored; none when there is none.
    static std::optional<std::string> stored(UserDefaults& defaults);

    static constexpr int contentWidth = 840;
    static constexpr int contentHeight = 660;
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 540;

    // Four integers separated by spaces, each within the X coordinate range; sizes positive.
    static std::optional<FrameRect> parse(const std::string& text);
    static std::string format(const FrameRect& frame);

    // The frame to restore on these work areas, or none (stay centred at the default size).
    static std::optional<FrameRect> restore(const FrameRect& saved, const std::vector<FrameRect>& workAreas);
};

} // namespace corvalune::app
