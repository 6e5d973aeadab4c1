#include "Corvalune/phones/PhoneSettingsSection.hpp"

#include "Corvalune/phones/RemoteStyle.hpp"
#include "Corvalune/terminal/TermClient.hpp"

#include <giomm/appinfo.h>
#include <gtkmm/clipboard.h>

#include <unistd.h>

#include <set>

namespace corvalune::app {

PhoneSettingsSection::PhoneSettingsSection(TerminalPreferences& preferences, RemoteAccess& remote, Options options)
    : FormSection("Phone", PhoneRows::footer(options.hasTailnet)), preferences_(preferences), remote_(remote),
      options_(std::move(options)), anywhere_(preferences)
{
    RemoteStyle::install();
    addRow("Allow my phone to connect", &access_);
    access_.set_active(preferences_.phoneAccess.get());
    accessChange_ =
        access_.property_active().signal_changed().connect([this] { preferences_.phoneAccess = access_.get_active(); });
    list().append(anywhere_.toggleRow());

    preferences_.phoneAccess.changed().connect(sigc::hide(sigc::mem_fun(*this, &PhoneSettingsSection::refresh)));
    preferences_.phoneAnywhere.changed().connect(sigc::hide(sigc::mem_fun(*this, &PhoneSettingsSection::refresh)));
    remote_.status.changed().connect(sigc::hide(sigc::mem_fun(*this, &PhoneSettingsSection::refresh)));
    show_all();
    refresh();
}

PhoneSettingsSection::~PhoneSettingsSection()
{
    accessChange_.disconnect();
    for (auto& [id, view] : rows_) list().remove(*view);
    rows_.clear();
    list().remove(anywhere_.toggleRow());
}

bool PhoneSettingsSection::buildHasTailnet()
{
    std::string daemon = TermClient::helperPath();
    std::string node = daemon.substr(0, daemon.rfind('/') + 1) + "corvalune-tailnet";
    return ::access(node.c_str(), X_OK) == 0;
}

std::string PhoneSettingsSection::seen(const TermProtocol::PairedPhone& phone) const
{
    return PhoneRows::seen(phone, options_.now());
}

std::vector<PhoneRowView*> PhoneSettingsSection::rowViews()
{
    std::vector<PhoneRowView*> out;
    for (auto* child : list().get_children())
        if (auto* view = dynamic_cast<PhoneRowView*>(child); view && view->get_visible()) out.push_back(view);
    return out;
}

void PhoneSettingsSection::refresh()
{
    // The switch follows the setting without writing it back.
    if (access_.get_active() != preferences_.phoneAccess.get()) {
        accessChange_.block();
        access_.set_active(preferences_.phoneAccess.get());
        accessChange_.unblock();
    }
    anywhere_.sync();

    const bool on = preferences_.phoneAccess.get();
    const auto& status = remote_.status.get();
    // The wanted order; "anywhere" is the switch's own row, which stays in the list and is only hidden.
    std::vector<std::pair<std::string, std::optional<PhoneRows::Row>>> wanted;
    if (on) {
        std::vector<LocalAddresses::Entry> addresses;
        if (status && status->listening && status->port) addresses = options_.addresses();
        for (auto& row : PhoneRows::statusRows(status, addresses)) wanted.emplace_back(row.id, row);
    }
    wanted.emplace_back("anywhere", std::nullopt);
    // The switch shows in every build: a stored "on" must be visible and can be switched off, and a build
    // without the tailnet node says so in the state row, in the daemon's words.
    if (on) {
        if (auto row = anywhere_.stateRow(status)) wanted.emplace_back(row->id, *row);
        for (auto& row : PhoneRows::phoneRows(status, options_.now())) wanted.emplace_back(row.id, row);
    }
    anywhere_.toggleRow().set_no_show_all(!on);
    anywhere_.toggleRow().set_visible(on);
    if (on) anywhere_.toggleRow().show_all();

    // One row per id: a status that names a phone twice shows it once, where it first stands.
    std::set<std::string> ids;
    std::erase_if(wanted, [&](const auto& entry) { return !ids.insert(entry.first).second; });

    if (!place(wanted)) {
        // The phones came in another order: draw them all anew, which leaves every row in place.
        for (auto& [id, view] : rows_) list().remove(*view);
        rows_.clear();
        list().remove(anywhere_.toggleRow());
        list().append(anywhere_.toggleRow());
        place(wanted);
    }
}

bool PhoneSettingsSection::place(const std::vector<std::pair<std::string, std::optional<PhoneRows::Row>>>& wanted)
{
    // Rows no longer wanted go; the rest are updated where they stand, new ones inserted in place.
    for (auto it = rows_.begin(); it != rows_.end();) {
        bool keep = false;
        for (const auto& [id, row] : wanted) keep = keep || (row && id == it->first);
        if (keep) {
            ++it;
        } else {
            list().remove(*it->second);
            it = rows_.erase(it);
        }
    }
    int index = 1; // after the access switch
    bool ordered = true;
    for (const auto& [id, row] : wanted) {
        if (!row) {
            ordered = ordered && anywhere_.toggleRow().get_index() == index;
            ++index;
            continue;
        }
        auto& view = rows_[id];
        if (!view) {
            view = std::make_unique<PhoneRowView>([this](const PhoneRows::Row& r) { act(r); });
            list().insert(*view, index);
        }
        view->apply(*row);
        ordered = ordered && view->get_index() == index;
        ++index;
    }
    return ordered;
}

void PhoneSettingsSection::act(const PhoneRows::Row& row)
{
    using PhoneRows::Action;
    const auto& button = *row.button;
    switch (button.action) {
    case Action::startPairing: remote_.startPairing(); break;
    case Action::stopPairing: remote_.stopPairing(); break;
    case Action::copy: Gtk::Clipboard::get()->set_text(button.argument); break;
    case Action::signOut: remote_.signOutTailnet(); break;
    case Action::remove: remote_.revoke(button.phone); break;
    case Action::signIn:
        // The address comes from the tailnet service: only a web page is ever opened.
        if (PhoneRows::isOpenableSignInAddress(button.argument)) {
            if (options_.openAddress)
                options_.openAddress(button.argument);
            else
                try {
                    Gio::AppInfo::launch_default_for_uri(button.argument);
                } catch (const Glib::Error&) {
                    // No browser: nothing to open it with.
                }
        }
        break;
    case Action::none: break;
    }
}

} // namespace corvalune::app
