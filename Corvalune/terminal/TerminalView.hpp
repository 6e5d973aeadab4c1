#pragma once
// The tab model's side of a terminal view: what the model asks of it and the six things it reports.
// The app's view wraps the terminal engine; tests use a headless view. Main thread only.

#include "Corvalune/terminal/TerminalPreferences.hpp"
#include "Corvalune/terminal/TerminalTheme.hpp"
#include "protocol/Records.hpp"

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

enum class CursorStyle { blinkBlock, steadyBlock, blinkBar, steadyBar, blinkUnderline, steadyUnderline };

// What a view is made with.
struct TerminalViewOptions {
    TerminalFont font;
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    std::int64_t scrollback = 10000;
};

// Everything the terminal settings decide about a view, applied in one go.
struct TerminalViewSettings {
    TerminalFont font;
    TerminalTheme::RGB background{255, 255, 255};
    TerminalTheme::RGB foreground{255, 255, 255};
    TerminalTheme::RGB cursor{255, 255, 255};
    TerminalTheme::RGB selection{255, 255, 255};
    std::array<TerminalTheme::RGB, 16> palette{};
    bool optionAsMeta = true;
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    std::int64_t scrollback = 10000;
    friend bool operator==(const TerminalViewSettings&, const TerminalViewSettings&) = default;
};

class TerminalView {
public:
    virtual ~TerminalView() = default;

    // Reports, set by the tab model right after creation.
    std::function<void()> onEngage; // the user clicked into the view
    std::function<void(const Bytes&)> onInput; // bytes for the program
    std::function<void(TermProtocol::Size)> onResize; // a new grid size (debounced)
    std::function<void(const std::string&)> onTitle; // a program set the title
    std::function<void(const std::optional<std::string>&)> onDirectory; // the shell's folder, none clears
    std::function<void()> onBell;
    // The engine has worked through what it was fed: room() is open again.
    std::function<void()> onCaughtUp;

    // Output of the program.
    virtual void feed(ByteView bytes) = 0;
    // How much output the view takes now without one long stall of the main loop later; 0 until onCaughtUp.
    // A view that works through what it is fed at once takes everything.
    virtual std::size_t room() const { return std::numeric_limits<std::size_t>::max(); }
    // The last grid size the engine computed; 80 × 24 before the first layout.
    virtual TermProtocol::Size gridSize() const = 0;
    // Whether the view is anchored in a window.
    virtual bool isInWindow() const = 0;
    // Takes the view out of whatever holds it.
    virtual void removeFromSuperview() = 0;
    // Gives the view the keyboard now, or as soon as it is in a window.
    virtual void takeFocus() = 0;
    virtual void apply(const TerminalViewSettings& settings) = 0;

    // Actions of the shortcuts.
    virtual void copySelection() = 0;
    virtual void paste() = 0;
    virtual void selectAll() = 0;
    virtual void clearScrollback() = 0;

    // Output fed between these two is the daemon's replay of earlier output: it is shown, but its bells
    // and clipboard writes already happened once and do not run again, and what the view answers to
    // the queries in it (cursor position, colours, modes) never reaches the program.
    virtual void beginReplay() {}
    virtual void endReplay() {}
};

using TerminalViewFactory = std::function<std::shared_ptr<TerminalView>(const TerminalViewOptions&)>;

} // namespace corvalune::app
