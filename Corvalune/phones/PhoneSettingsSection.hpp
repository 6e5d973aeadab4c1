#pragma once
// The Phone section of the Terminal page: the switch that lets phones in, the daemon's listening state,
// the pairing button with its countdown, this computer's addresses, the reach-from-anywhere rows, and the
// paired phones with their Remove buttons. Everything shown
// comes from the terminal settings and the phone-access controller and follows them live.

#include "Corvalune/phones/AnywhereRows.hpp"
#include "Corvalune/phones/LocalAddresses.hpp"
#include "Corvalune/phones/PhoneRowView.hpp"
#include "Corvalune/phones/RemoteAccess.hpp"
#include "Corvalune/widgets/FormKit.hpp"

#include <gtkmm/switch.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

class PhoneSettingsSection : public FormSection {
public:
    struct Options {
        // This computer's addresses, read each time the rows are drawn.
        std::function<std::vector<LocalAddresses::Entry>()> addresses = [] { return LocalAddresses::current(); };
        std::function<TermProtocol::Date()> now = [] { return TermProtocol::now(); };
        // Whether the tailnet node is installed beside the daemon; only the footer's text depends on it.
        bool hasTailnet = false;
        // Opens a checked sign-in address in the browser.
        std::function<void(const std::string&)> openAddress;
    };

    PhoneSettingsSection(TerminalPreferences& preferences, RemoteAccess& remote, Options options);
    ~PhoneSettingsSection() override;

    // Whether the tailnet node sits beside the installed daemon.
    static bool buildHasTailnet();
    // A phone's second line.
    std::string seen(const TermProtocol::PairedPhone& phone) const;

    Gtk::Switch& accessSwitch() { return access_; }
    AnywhereRows& anywhere() { return anywhere_; }
    // The drawn rows in order, for checks.
    std::vector<PhoneRowView*> rowViews();

    // Draws the rows again from the current settings and status.
    void refresh();

private:
    void act(const PhoneRows::Row& row);
    // Puts the wanted rows in order; false when a kept row stands elsewhere.
    bool place(const std::vector<std::pair<std::string, std::optional<PhoneRows::Row>>>& wanted);

    TerminalPreferences& preferences_;
    RemoteAccess& remote_;
    Options options_;
    Gtk::Switch access_;
    sigc::connection accessChange_;
    AnywhereRows anywhere_;
    std::map<std::string, std::unique_ptr<PhoneRowView>> rows_;
};

} // namespace corvalune::app
