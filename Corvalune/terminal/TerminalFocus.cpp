/*
 * Creates the shared focus object on first use and never deletes it.
 */
#include "Corvalune/terminal/TerminalFocus.hpp"

namespace corvalune::app {

TerminalFocus& TerminalFocus::shared()
{
    static TerminalFocus* focus = new TerminalFocus();
    return *focus;
}

} // namespace corvalune::app
