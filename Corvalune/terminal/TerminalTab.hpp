#pragma once
// One tab of the tab strip: its number, symbol, title and folder, its agent badge, and a close button
// (current or hovered tab) or a dot for output not yet seen. A click selects it, the close button closes
// it (the last tab is replaced by a fresh one), and dragging it onto another tab moves it there.

#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/terminal/TerminalSession.hpp"

#include <gtkmm/drawingarea.h>

#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

class TerminalSessions;

class TerminalTab : public Gtk::DrawingArea {
public:
    static constexpr double height = 24;
    static constexpr double cornerRadius = 7;
    static constexpr const char* closeHelp = "Close tab  Ctrl+Shift+W";

    enum class Trailing { none, closeButton, unseenDot };

    // Colours of one state of the tab.
    struct Look {
        Rgb fill;
        Rgb border;
        Rgb numberText;
        Rgb numberCircle;
        Rgb symbol;
        Rgb title;
        Rgb subtitle;
        Trailing trailing = Trailing::none;
        friend bool operator==(const Look&, const Look&) = default;
    };
    struct State {
        bool isCurrent = false;
        bool canClose = true;
        bool isHovering = false;
        bool isDropTarget = false;
        bool needsYou = false;
        bool hasUnseenOutput = false;
    };
    static Look look(const State& state, const Rgb& accent);
    // The help text: the agent line, the program's title and the folder, one per line; the label's title
    // alone when there is none of them and no folder.
    static std::string tooltip(const TerminalSession& session, const std::string& home);
    static std::string numberText(std::size_t index);
    // The drag payload: the tab's identifier, upper-case and hyphenated.
    static std::string dragText(const Uuid& id);
    // What a drop of `text` onto tab `target` asks of the model: the tab to move, or none.
    static std::optional<Uuid> dropSource(const std::string& text, const Uuid& target,
                                          const TerminalSessions& sessions);

    TerminalTab(TerminalSessions& sessions, std::shared_ptr<TerminalSession> session, std::size_t index, bool isCurrent,
                bool canClose, const Rgb& accent);
    ~TerminalTab() override;

    const std::shared_ptr<TerminalSession>& session() const { return session_; }
    void update(std::size_t index, bool isCurrent);
    void setAccent(const Rgb& accent);
    const Rgb& accent() const { return accent_; }
    bool isHovering() const { return hovering_; }
    bool isDropTarget() const { return dropTarget_; }
    State state() const;

    // The actions, as a click or the close button runs them.
    void clicked();
    void closeClicked();
    // A drop of text; true when it was taken (it names another tab), which is what the drag source hears.
    bool dropped(const std::string& text);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    void on_drag_begin(const Glib::RefPtr<Gdk::DragContext>& context) override;
    void on_drag_end(const Glib::RefPtr<Gdk::DragContext>& context) override;
    void on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>& context, Gtk::SelectionData& data, guint info,
                          guint time) override;
    bool on_drag_motion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override;
    void on_drag_leave(const Glib::RefPtr<Gdk::DragContext>& context, guint time) override;
    bool on_drag_drop(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override;
    void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y,
                               const Gtk::SelectionData& data, guint info, guint time) override;
    void on_map() override;
    void on_unmap() override;

private:
    bool queryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
    bool inCloseButton(double x, double y) const;
    void animate();
    void changed();

    TerminalSessions& sessions_;
    std::shared_ptr<TerminalSession> session_;
    std::size_t index_;
    bool isCurrent_;
    bool canClose_;
    Rgb accent_;
    bool hovering_ = false;
    bool dropTarget_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    double hoverMix_ = 0; // eased 0…1 towards hovering_
    double currentMix_ = 0; // eased 0…1 towards isCurrent_
    gint64 lastTick_ = 0;
    guint tick_ = 0;
    sigc::connection badgeFrame_;
    std::vector<sigc::connection> observers_;
};

} // namespace corvalune::app
