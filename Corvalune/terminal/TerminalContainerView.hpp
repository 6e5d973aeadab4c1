#pragma once
// Where the island shows a tab's terminal: a container that borrows the tab's view and keeps a 6-point
// margin around it, filled with the theme's background on a rounded frame. It never owns the view: when
// the current tab changes it takes the new view and hands the old one back, and when it is destroyed it
// hands back whatever it holds first, so the tab's terminal lives on.

#include "Corvalune/drawing/Color.hpp"

#include <gtkmm/container.h>

#include <memory>

namespace corvalune::app {

class VteTerminalView;

class TerminalContainerView : public Gtk::Container {
public:
    static constexpr int inset = 6;
    static constexpr double cornerRadius = 9;

    TerminalContainerView();
    ~TerminalContainerView() override;

    // Shows a tab's view here (nothing when it already is); the view shown before goes back to its tab.
    void host(const std::shared_ptr<VteTerminalView>& view);
    // Lets go of the hosted view; a view that already moved elsewhere is left where it is.
    void releaseTerminal();
    std::shared_ptr<VteTerminalView> terminal() const { return terminal_.lock(); }

    // The colour behind the terminal (the theme's background).
    void setBackground(const Rgb& colour);
    const Rgb& background() const { return background_; }

    // Where the hosted view sits for a container of the given size: inset by 6 on every side, or
    // `previous` while the container is under 200 × 80.
    static Gdk::Rectangle placement(int width, int height, const Gdk::Rectangle& previous);

protected:
    GType child_type_vfunc() const override;
    void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
    void on_add(Gtk::Widget* child) override;
    void on_remove(Gtk::Widget* child) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void place();

    std::weak_ptr<VteTerminalView> terminal_;
    GtkWidget* child_ = nullptr;
    Gdk::Rectangle frame_{0, 0, 640, 360}; // the hosted view's frame, relative to the container
    Rgb background_{0, 0, 0, 1};
    gulong destroyHandler_ = 0;
};

} // namespace corvalune::app
