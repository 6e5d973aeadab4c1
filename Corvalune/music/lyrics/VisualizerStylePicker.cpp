/*
 * Builds a grid of toggle tiles, each with a live preview and a caption, and keeps it in step with
 * a published style selection. A press writes the selection, and the selection's changed signal
 * leads to copyIn(), which sets the tiles' pressed states and caption looks. The previews read the
 * selection through borderWidth() when they draw. The selection and the visibility flag are held
 * by reference or pointer, so both have to outlive the picker.
 */
#include "Corvalune/music/lyrics/VisualizerStylePicker.hpp"

#include "Corvalune/drawing/CairoDrawing.hpp"
#include "Corvalune/music/lyrics/VisualizerStyles.hpp"
#include "Corvalune/music/lyrics/VisualizerView.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <cmath>

namespace corvalune::app {
namespace {

// One tile's live preview: a black rounded card with an always-active visualizer in the middle, redrawn
// at most 30 times a second while it is on screen and the display is in use.
class Preview : public Gtk::DrawingArea {
public:
    // The picker is held by reference and asked for the border width at each draw. A null visible
    // pointer means the preview is not paused.
    Preview(VisualizerStyle style, Rgb tint, const VisualizerStylePicker& picker, const Published<bool>* visible)
        : style_(style), tint_(tint), picker_(picker), visible_(visible)
    {
        set_size_request(-1, static_cast<int>(VisualizerStylePicker::previewHeight));
        set_hexpand(true);
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            const gint64 frame = clock->get_frame_time();
            // Frame times are in microseconds, so at least 33333 of them pass between redraws.
            // lastFrame_ stands still while the display is hidden, so drawing resumes promptly
            // afterwards.
            if ((!visible_ || visible_->get()) && frame - lastFrame_ >= 1000000 / 30) {
                lastFrame_ = frame;
                queue_draw();
            }
            // Returning true keeps the callback installed, also while the preview is paused.
            return true;
        });
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override
    {
        cairo_t* cr = context->cobj();
        const double width = get_allocated_width();
        const double height = get_allocated_height();
        roundedRect(cr, 0, 0, width, height, VisualizerStylePicker::previewCornerRadius);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_fill(cr);

        // An always-active visualizer in the tile's style, at the current time.
        const VisualizerView view{
            true, tint_, VisualizerStylePicker::previewBarCount, VisualizerStylePicker::previewVisualizerHeight,
            1.6,  style_};
        view.draw(cr, std::round(width / 2), std::round(height / 2), VisualizerMotion::settled(true), style_);

        // The border lies inside the card: the system accent for the chosen style, a faint line otherwise.
        const double border = picker_.borderWidth(style_);
        Gdk::RGBA colour;
        // A width above 1 is how the tile learns that its style is chosen. The fixed blue serves
        // themes that don't define the named colour.
        if (border > 1) {
            if (!get_style_context()->lookup_color("theme_selected_bg_color", colour)) colour.set_rgba(0.2, 0.5, 1, 1);
        } else {
            colour = get_style_context()->get_color(get_state_flags());
            colour.set_alpha(0.12);
        }
        // A stroke is centred on its path, so the path is inset by half the width: a border of 2
        // is inset by 1 and its corner radius drops from 10 to 9.
        roundedRect(cr, border / 2, border / 2, width - border, height - border,
                    VisualizerStylePicker::previewCornerRadius - border / 2);
        cairo_set_source_rgba(cr, colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha());
        cairo_set_line_width(cr, border);
        cairo_stroke(cr);
        return true;
    }

private:
    VisualizerStyle style_;
    Rgb tint_;
    const VisualizerStylePicker& picker_;
    const Published<bool>* visible_;
    guint tick_ = 0; // removed with the widget
    gint64 lastFrame_ = 0;
};

} // namespace

VisualizerStylePicker::VisualizerStylePicker(Published<VisualizerStyle>& selection, Rgb tint, int columns,
                                             const Published<bool>* displayVisible)
    : selection_(selection)
{
    // The column count divides the index below, so zero must not get through.
    columns = std::max(columns, 1);
    set_row_spacing(10);
    set_column_spacing(10);
    set_column_homogeneous(true);
    set_margin_top(4);
    set_margin_bottom(4);
    int index = 0;
    // Tiles are added in the order of VisualizerStyles::all; copyIn() relies on this to match tile
    // i with style i.
    for (VisualizerStyle style : VisualizerStyles::all) {
        auto* tile = Gtk::manage(new Gtk::ToggleButton());
        tile->set_relief(Gtk::RELIEF_NONE);
        tile->set_tooltip_text(VisualizerStyles::title(style));
        auto* stack = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
        stack->pack_start(*Gtk::manage(new Preview(style, tint, *this, displayVisible)), Gtk::PACK_SHRINK);
        auto* caption = Gtk::manage(new Gtk::Label(VisualizerStyles::title(style)));
        caption->get_style_context()->add_class("caption");
        stack->pack_start(*caption, Gtk::PACK_SHRINK);
        tile->add(*stack);
        tile->get_accessible()->set_name(VisualizerStyles::title(style));
        connections_.push_back(tile->signal_toggled().connect([this, tile, style] {
            // set_active() in copyIn() emits toggled as well; without this check it would write
            // the selection back while the tiles are only half updated.
            if (syncing_) return;
            if (tile->get_active()) {
                // Only the selection is written here. Releasing the previously chosen tile is left
                // to copyIn(), through the changed() connection below.
                selection_ = style;
            } else {
                copyIn(); // a press on the chosen tile keeps it chosen
            }
        }));
        // Tiles fill row by row: with 4 columns, index 5 lands in column 1 of row 1.
        attach(*tile, index % columns, index / columns);
        tiles_.push_back(tile);
        ++index;
    }
    connections_.push_back(selection_.changed().connect([this](const VisualizerStyle&) { copyIn(); }));
    // The tiles start unpressed, so the current selection is copied in once before the first
    // change arrives.
    copyIn();
    show_all();
}

VisualizerStylePicker::~VisualizerStylePicker()
{
    // The handlers capture this, and the selection can live longer than the picker, so its signal
    // must not reach a destroyed object.
    for (auto& connection : connections_) connection.disconnect();
}

double VisualizerStylePicker::borderWidth(VisualizerStyle style) const { return selection_.get() == style ? 2 : 1; }

void VisualizerStylePicker::copyIn()
{
    // The flag covers the whole loop because each set_active() that changes a tile runs its
    // toggled handler at once.
    syncing_ = true;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const bool chosen = VisualizerStyles::all[i] == selection_.get();
        tiles_[i]->set_active(chosen);
        // The caption reads as primary text when chosen, secondary otherwise.
        if (auto* stack = dynamic_cast<Gtk::Box*>(tiles_[i]->get_child())) {
            auto children = stack->get_children();
            // The stack holds the preview first and the caption second, in the order the
            // constructor packed them.
            if (children.size() > 1) {
                auto context = children[1]->get_style_context();
                if (chosen) {
                    context->remove_class("dim-label");
                } else {
                    context->add_class("dim-label");
                }
            }
        }
        // The border depends on the selection, so the tile is redrawn here too, without waiting
        // for the preview's next tick or for the display to be visible.
        tiles_[i]->queue_draw();
    }
    syncing_ = false;
}

} // namespace corvalune::app
