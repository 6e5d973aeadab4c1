/*
 * Holds one process-wide flag, created on first call and never destroyed.
 */
#include "Corvalune/base/TrayPresence.hpp"

namespace corvalune::app {

Published<bool>& trayHostMissing()
{
    static auto* missing = new Published<bool>(false);
    return *missing;
}

} // namespace corvalune::app
