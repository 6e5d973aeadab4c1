#include "Corvalune/terminal/TerminalStatus.hpp"

namespace corvalune {

TerminalStatus& TerminalStatus::shared()
{
    static TerminalStatus* status = new TerminalStatus();
    return *status;
}

} // namespace corvalune
