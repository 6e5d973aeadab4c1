#pragma once
// A terminal view without a display: it keeps what it was fed and reports a fixed grid.

#include "Corvalune/terminal/TerminalView.hpp"

#include <string>

namespace corvalune::app::test {

class HeadlessView : public TerminalView {
public:
    std::string fed;
    TermProtocol::Size grid{80, 24};
    bool inWindow = false;
    int focusCalls = 0;

    void feed(ByteView bytes) override { fed.append(bytes.begin(), bytes.end()); }
    TermProtocol::Size gridSize() const override { return grid; }
    bool isInWindow() const override { return inWindow; }
    void removeFromSuperview() override { inWindow = false; }
    void takeFocus() override { ++focusCalls; }
    void apply(const TerminalViewSettings&) override {}
    void copySelection() override {}
    void paste() override {}
    void selectAll() override {}
    void clearScrollback() override { fed.clear(); }
};

} // namespace corvalune::app::test
