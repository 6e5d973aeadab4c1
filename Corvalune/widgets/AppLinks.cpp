/*
 * Each accessor returns a web address that the build passes in as a string macro; if one of the
 * three macros is missing, compilation stops with an error naming it.
 */
#include "Corvalune/widgets/AppLinks.hpp"

#ifndef CORVALUNE_LINK_SUPPORT
#error "the build sets CORVALUNE_LINK_SUPPORT"
#endif
#ifndef CORVALUNE_LINK_PRIVACY
#error "the build sets CORVALUNE_LINK_PRIVACY"
#endif
#ifndef CORVALUNE_LINK_CHROME_EXTENSION
#error "the build sets CORVALUNE_LINK_CHROME_EXTENSION"
#endif

namespace corvalune::app {

const char* AppLinks::support() { return CORVALUNE_LINK_SUPPORT; }
const char* AppLinks::privacy() { return CORVALUNE_LINK_PRIVACY; }
const char* AppLinks::chromeExtension() { return CORVALUNE_LINK_CHROME_EXTENSION; }

} // namespace corvalune::app
