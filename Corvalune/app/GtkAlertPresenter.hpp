#pragma once
// Alerts as GTK message dialogs titled "Corvalune Terminal". The first button is the default (Return)
// and sits right-most; Escape or closing the dialog ends it without a button.

#include "Corvalune/app/AppServices.hpp"

namespace corvalune::app {

class GtkAlertPresenter : public AlertPresenter {
public:
    int run(const Alert& alert) override;
};

} // namespace corvalune::app
