#pragma once
// A button that draws only its content, shrunk to 0.86 about its centre and faded to 65 % while pressed,
// moving on a spring (see PressSpring). With animations off it jumps.

#include "Corvalune/drawing/PressSpring.hpp"

#include <gtkmm/button.h>

namespace corvalune::app {

class PressableButton : public Gtk::Button {
public:
    PressableButton();
    ~PressableButton() override;

    const PressSpring& spring() const { return spring_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer data);
    bool animationsEnabled() const;
    void onStateFlagsChanged();

    PressSpring spring_;
    guint tick_ = 0;
    gint64 lastFrame_ = 0;
};

} // namespace corvalune::app
