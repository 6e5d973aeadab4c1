#pragma once
// What the phone views show, worked out without a display: the rows of the Phone section with the
// reach-from-anywhere row, the onboarding step's pairing line, and the date and countdown texts.
// The views only draw these.

#include "Corvalune/phones/LocalAddresses.hpp"
#include "protocol/Records.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalune::app::PhoneRows {

// The port the phone app tries first; addresses show without it there.
inline constexpr std::int64_t usualPort = 47863;

enum class Style { plain, secondary, red };

enum class Action { none, startPairing, stopPairing, copy, signIn, signOut, remove };

struct Button {
    Button() = default;
    Button(std::string label, Action action, bool enabled = true, std::string argument = {})
        : label(std::move(label)), action(action), enabled(enabled), argument(std::move(argument))
    {}
    std::string label;
    Action action = Action::none;
    bool enabled = true;
    // What the action works on: the text to copy, the sign-in address.
    std::string argument;
    Uuid phone{};
    friend bool operator==(const Button&, const Button&) = default;
};

// One row: a title with an optional second line, or a value at the right end, and an optional button.
struct Row {
    Row() = default;
    Row(std::string id, std::string title, std::string subtitle = {}, std::string value = {},
        Style style = Style::secondary, bool monospaced = false, bool selectable = false,
        std::optional<Button> button = std::nullopt)
        : id(std::move(id)), title(std::move(title)), subtitle(std::move(subtitle)), value(std::move(value)),
          style(style), monospaced(monospaced), selectable(selectable), button(std::move(button))
    {}
    std::string id; // "status", "pairing", "addr:<address>", "tailnet", "phone:<uuid>", "none"
    std::string title;
    std::string subtitle;
    std::string value;
    Style style = Style::secondary; // of the value, or of a lone title
    bool monospaced = false; // the title (addresses) or the subtitle (tailnet addresses)
    bool selectable = false;
    std::optional<Button> button;
    friend bool operator==(const Row&, const Row&) = default;
};

// The rows below the two switches: status, pairing, addresses, then (after the anywhere switch) the
// tailnet row, then the phones. `anywhereRow` is separate because its switch sits between.
std::vector<Row> statusRows(const std::optional<TermProtocol::RemoteStatus>& status,
                            const std::vector<LocalAddresses::Entry>& addresses);
std::optional<Row> anywhereRow(bool phoneAnywhere, const std::optional<TermProtocol::RemoteStatus>& status);
std::vector<Row> phoneRows(const std::optional<TermProtocol::RemoteStatus>& status, TermProtocol::Date now);

// The onboarding step's pairing line.
struct PairLine {
    PairLine() = default;
    PairLine(std::string text, std::string caption = {}, std::optional<Button> button = std::nullopt)
        : text(std::move(text)), caption(std::move(caption)), button(std::move(button))
    {}
    std::string text;
    std::string caption; // the countdown line while a window is open
    std::optional<Button> button;
    friend bool operator==(const PairLine&, const PairLine&) = default;
};
PairLine pairLine(const std::optional<TermProtocol::RemoteStatus>& status);

// "2:05" for 125 seconds.
std::string countdown(std::int64_t seconds);
// A phone's second line: "Connected now", "Paired Dec 15, 2026", "Last seen 5 minutes ago".
std::string seen(const TermProtocol::PairedPhone& phone, TermProtocol::Date now);
// "Dec 15, 2026" in local time, English month names.
std::string shortDate(TermProtocol::Date date);
// "now", "5 minutes ago", "yesterday", "last week", "in 5 minutes": the largest calendar unit that is
// not zero, in local time.
std::string relativeDate(TermProtocol::Date date, TermProtocol::Date now);

// A sign-in address that may be opened: https, or http to this computer only.
bool isOpenableSignInAddress(const std::string& address);

// The section's footer; the tailnet sentence only where the build carries the tailnet node.
std::string footer(bool hasTailnet);

} // namespace corvalune::app::PhoneRows
