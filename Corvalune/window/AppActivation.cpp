/*
 * Creates the app-wide instance on first use and never deletes it.
 */
#include "Corvalune/window/AppActivation.hpp"

namespace corvalune::app {

AppActivation& AppActivation::shared()
{
    static AppActivation* activation = new AppActivation;
    return *activation;
}

} // namespace corvalune::app
