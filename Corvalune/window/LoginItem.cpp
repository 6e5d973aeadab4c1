/*
 * Forwards each question to LaunchAtLogin for the running executable, and combines two of the
 * answers into the state shown to the user.
 */
#include "Corvalune/window/LoginItem.hpp"

#include "Corvalune/shell/LaunchAtLogin.hpp"

namespace corvalune::app {

// The packaged check comes first: an enabled entry still counts as off when the app is not
// packaged.
bool loginItemState(const LoginItemService& service) { return service.isPackaged() && service.isEnabled(); }

bool SystemLoginItems::isPackaged() const { return LaunchAtLogin::isPackaged(LaunchAtLogin::executable()); }

bool SystemLoginItems::isEnabled() const
{
    return LaunchAtLogin::isEnabled(LaunchAtLogin::executable(), LaunchAtLogin::configHome(),
                                    LaunchAtLogin::configDirs());
}

bool SystemLoginItems::setEnabled(bool enabled) { return LaunchAtLogin::setEnabled(enabled); }

} // namespace corvalune::app
