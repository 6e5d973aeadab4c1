#pragma once
// Starting the app at login as the settings page and the onboarding see it: whether the app is installed
// (only an installed app can register), whether it is registered, and registering it.

namespace corvalune::app {

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual bool isPackaged() const = 0;
    // Whether the system would start the app at login now.
    virtual bool isEnabled() const = 0;
    // True when the login-item state now matches `enabled`; failures are logged.
    virtual bool setEnabled(bool enabled) = 0;
};

// The login-item state: true only for an installed app that the system starts at login.
bool loginItemState(const LoginItemService& service);

// The XDG autostart entry of the running executable.
class SystemLoginItems : public LoginItemService {
public:
    bool isPackaged() const override;
    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;
};

} // namespace corvalune::app
