/*
 * Borrows one terminal widget at a time, lays it out inside a margin, and paints a rounded
 * background beneath it and a faint outline over it. host() sends the earlier view away, keeps the
 * new one only weakly and asks it to move in; the widget itself arrives through on_add(), which
 * sets child_, and leaves through on_remove(). Each allocation ends in place(), which keeps the
 * last usable rectangle in frame_, and the natural size is derived from that same rectangle.
 */
#include "Corvalune/terminal/TerminalContainerView.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/terminal/VteTerminalView.hpp"

#include <gtk/gtk.h>

#include <cmath>

namespace corvalune::app {

TerminalContainerView::TerminalContainerView() : Glib::ObjectBase("CorvaluneTerminalContainer")
{
    // Without a window of its own the container draws on its parent's, so allocations are in that
    // window's coordinates and place() has to add the container's own origin.
    set_has_window(false);
    set_redraw_on_allocate(false);
    // GTK destroys a container's children with it; the borrowed view must leave before that happens.
    destroyHandler_ = g_signal_connect(gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                           static_cast<TerminalContainerView*>(self)->releaseTerminal();
                                       }),
                                       this);
}

TerminalContainerView::~TerminalContainerView()
{
    if (destroyHandler_ && gobj()) g_signal_handler_disconnect(gobj(), destroyHandler_);
    releaseTerminal();
}

void TerminalContainerView::host(const std::shared_ptr<VteTerminalView>& view)
{
    auto current = terminal_.lock();
    // Having the same view is not enough: its widget may have left through on_remove(), and then
    // it must be hosted again.
    if (current == view && child_ && view && child_ == view->widget()) return;
    if (current && current != view) releaseTerminal();
    if (!view) return;
    terminal_ = view;
    view->hostIn(GTK_CONTAINER(gobj()));
    place();
}

void TerminalContainerView::releaseTerminal()
{
    auto view = terminal_.lock();
    // Forgotten before park() runs, so a second call, as from the destructor after the destroy
    // handler, finds nothing to release.
    terminal_.reset();
    if (view && child_ == view->widget()) view->park();
}

void TerminalContainerView::setBackground(const Rgb& colour)
{
    if (colour == background_) return;
    background_ = colour;
    queue_draw();
}

Gdk::Rectangle TerminalContainerView::placement(int width, int height, const Gdk::Rectangle& previous)
{
    // Below the limit the last good frame stays. At 300 × 200 the result is 6, 6, 288, 188.
    if (width < 200 || height < 80) return previous;
    return Gdk::Rectangle(inset, inset, width - 2 * inset, height - 2 * inset);
}

GType TerminalContainerView::child_type_vfunc() const { return child_ ? G_TYPE_NONE : GTK_TYPE_WIDGET; }

void TerminalContainerView::forall_vfunc(gboolean, GtkCallback callback, gpointer data)
{
    if (child_) callback(child_, data);
}

void TerminalContainerView::on_add(Gtk::Widget* child)
{
    // One child at most; a further widget is ignored until on_remove() has cleared child_.
    if (child_ || !child) return;
    child_ = child->gobj();
    gtk_widget_set_parent(child_, GTK_WIDGET(gobj()));
    queue_resize();
}

void TerminalContainerView::on_remove(Gtk::Widget* child)
{
    if (!child || child->gobj() != child_) return;
    // Read while the widget is still parented, since child_ is gone by the time the answer is
    // needed.
    bool visible = gtk_widget_get_visible(child_);
    gtk_widget_unparent(child_);
    child_ = nullptr;
    if (visible) queue_resize();
}

void TerminalContainerView::get_preferred_width_vfunc(int& minimum, int& natural) const
{
    // A minimum of 1 lets the parent shrink the container freely, while the initial 640-wide frame
    // asks for 652.
    minimum = 1;
    natural = frame_.get_width() + 2 * inset;
}

void TerminalContainerView::get_preferred_height_vfunc(int& minimum, int& natural) const
{
    minimum = 1;
    natural = frame_.get_height() + 2 * inset;
}

void TerminalContainerView::on_size_allocate(Gtk::Allocation& allocation)
{
    set_allocation(allocation);
    place();
}

// Sizes the hosted view; a container too small to show a terminal leaves it at its last frame.
void TerminalContainerView::place()
{
    if (!child_) return;
    Gtk::Allocation a = get_allocation();
    Gdk::Rectangle next = placement(a.get_width(), a.get_height(), frame_);
    frame_ = next;
    GtkRequisition minimum, natural;
    gtk_widget_get_preferred_size(child_, &minimum, &natural); // GTK wants the question asked first
    GtkAllocation child{a.get_x() + frame_.get_x(), a.get_y() + frame_.get_y(), frame_.get_width(),
                        frame_.get_height()};
    gtk_widget_size_allocate(child_, &child);
}

bool TerminalContainerView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr)
{
    const double w = get_allocated_width();
    const double h = get_allocated_height();
    roundedRect(cr->cobj(), 0, 0, w, h, cornerRadius);
    cr->set_source_rgba(background_.red, background_.green, background_.blue, 1);
    cr->fill();
    Gtk::Container::on_draw(cr);
    roundedRect(cr->cobj(), 0.25, 0.25, w - 0.5, h - 0.5, cornerRadius);
    cr->set_source_rgba(1, 1, 1, 0.08);
    cr->set_line_width(0.5);
    cr->stroke();
    return true;
}

} // namespace corvalune::app
