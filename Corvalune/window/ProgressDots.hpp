#pragma once
// One capsule per onboarding step: the current one 22 × 7 in the brand gradient, the others 7 × 7 in the
// secondary colour at 25 %, 7 apart. A change of step widens the new capsule over 0.2 s.

#include <gtkmm/drawingarea.h>

namespace corvalune::app {

class ProgressDots : public Gtk::DrawingArea {
public:
    static constexpr double dotSize = 7;
    static constexpr double currentWidth = 22;
    static constexpr double spacing = 7;

    ProgressDots();
    ~ProgressDots() override;

    void set(int count, int index);
    int count() const { return count_; }
    int index() const { return index_; }
    // The row's width for a number of dots.
    static double rowWidth(int count);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer data);

    int count_ = 0;
    int index_ = 0;
    int previous_ = 0;
    double progress_ = 1; // 0 … 1 of the move from previous_ to index_
    gint64 start_ = 0;
    guint tick_ = 0;
};

} // namespace corvalune::app
