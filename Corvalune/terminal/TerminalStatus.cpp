/*
 * Hands out one shared status object, made at first use and never destroyed.
 */
#include "Corvalune/terminal/TerminalStatus.hpp"

namespace corvalune::app {

TerminalStatus& TerminalStatus::shared()
{
    static TerminalStatus* status = new TerminalStatus();
    return *status;
}

} // namespace corvalune::app
