#include "Corvalune/app/GtkAlertPresenter.hpp"

#include "Corvalune/window/AppWindow.hpp"
#include "Corvalune/window/DialogPlacement.hpp"
#include "platform/Log.hpp"

#include <gtkmm/messagedialog.h>

#include <gdk/gdkx.h>

namespace corvalune::app {

int GtkAlertPresenter::run(const Alert& alert)
{
    Log::debug("Alert: " + alert.message);
    // Outside text is never read as markup.
    Gtk::MessageDialog dialog(alert.message, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE, true);
    dialog.set_title("Corvalune Terminal");
    dialog.set_secondary_text(alert.informativeText, false);
    dialog.set_keep_above(true);
    // Over the app window when it shows (a quit asked for there), else in the middle of the screen.
    DialogPlacement::place(dialog, AppWindow::shown());
    // Added right to left so that the first button ends up right-most.
    for (int i = static_cast<int>(alert.buttons.size()) - 1; i >= 0; --i) dialog.add_button(alert.buttons[i], i);
    if (!alert.buttons.empty()) {
        dialog.set_default_response(0);
        // The keyboard starts on the default button, not wherever the toolkit's first guess lands (a
        // selectable text), so arrow keys move between the buttons from a known place.
        if (auto* button = dialog.get_widget_for_response(0)) button->grab_focus();
    }
    dialog.show();
    // Bring it forward over whatever app is active.
    GdkWindow* window = dialog.get_window() ? dialog.get_window()->gobj() : nullptr;
    if (window && GDK_IS_X11_WINDOW(window))
        dialog.present(gdk_x11_get_server_time(window));
    else
        dialog.present();
    int response = dialog.run();
    Log::debug("Alert: ended with " + std::to_string(response));
    return response >= 0 && response < static_cast<int>(alert.buttons.size()) ? response : -1;
}

} // namespace corvalune::app
