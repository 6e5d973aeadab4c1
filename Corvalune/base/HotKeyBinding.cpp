/*
 * Holds one process-wide binding state, created on first use, never destroyed.
 */
#include "Corvalune/base/HotKeyBinding.hpp"

namespace corvalune::app {

Published<HotKeyBinding>& hotKeyBinding()
{
    static auto* state = new Published<HotKeyBinding>(HotKeyBinding::off);
    return *state;
}

} // namespace corvalune::app
