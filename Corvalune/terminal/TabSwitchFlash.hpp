#pragma once
// The capsule that names the new current tab for a moment after a switch: its number, symbol, title and
// folder. It scales up from 0.92 and fades in, and fades out the same way.

#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/terminal/TerminalSession.hpp"

#include <gtkmm/drawingarea.h>

#include <memory>

namespace corvalune::app {

class TabSwitchFlash : public Gtk::DrawingArea {
public:
    TabSwitchFlash();
    ~TabSwitchFlash() override;

    // Shows a tab (ease-out 0.12 s), or none (ease-in 0.25 s).
    void show(std::shared_ptr<TerminalSession> session, std::size_t index, const Rgb& accent);
    void setAccent(const Rgb& accent);
    const Rgb& accent() const { return accent_; }
    void dismiss();
    const std::shared_ptr<TerminalSession>& session() const { return session_; }
    std::size_t index() const { return index_; }
    bool isShowing() const { return showing_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void measure();
    void startAnimation();

    std::shared_ptr<TerminalSession> session_;
    std::size_t index_ = 0;
    Rgb accent_;
    bool showing_ = false;
    double progress_ = 0; // 0 hidden … 1 shown
    guint tick_ = 0;
    gint64 lastTick_ = 0;
};

} // namespace corvalune::app
