/*
 * Turns the daemon's status into the texts, styles and buttons of the Phone section, without
 * touching a widget. statusRows, anywhereRow and phoneRows each build one part of it; pairLine
 * condenses the same status into a single line. A button carries an action and, where needed, a
 * text or a phone id, so the click can be handled from the row alone. The date helpers work in
 * local time and take the current time as an argument, so equal input gives equal text within one
 * time zone.
 */
#include "Corvalune/phones/PhoneRows.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace corvalune::app::PhoneRows {
namespace {

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Dates come from the daemon's store, which anything may have written: only years 1 to 9999 are drawn,
// so the calendar sums below stay small and every cast to time_t is in range.
std::time_t bounded(TermProtocol::Date date)
{
    constexpr double first = -62'135'596'800; // 0001-01-01 UTC
    constexpr double last = 253'402'300'799; // 9999-12-31 23:59:59 UTC
    // NaN passes through clamp unchanged and has no meaningful rounding, so it becomes the epoch
    // instead.
    if (std::isnan(date)) return 0;
    return static_cast<std::time_t>(std::llround(std::clamp(date, first, last)));
}

std::tm localTime(std::time_t t)
{
    std::tm out{};
    ::localtime_r(&t, &out);
    return out;
}

// `from` moved by whole calendar units, in local time.
std::time_t shifted(const std::tm& from, int years, int months, int days)
{
    // mktime normalises fields that are out of range: 31 January plus one month becomes 31
    // February, which it reads as 2 or 3 March.
    std::tm t = from;
    t.tm_year += years;
    t.tm_mon += months;
    t.tm_mday += days;
    // Lets the library work out summer time for the new date; keeping the old flag could move the
    // result by an hour.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string plural(long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

} // namespace

// Seconds are padded and minutes are not: 75 gives "1:15" and 5 gives "0:05".
std::string countdown(std::int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string shortDate(TermProtocol::Date date)
{
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // bounded rounds to the nearest second, so the date is floored first; otherwise 23:59:59.7
    // would be drawn as the next day.
    std::tm t = localTime(bounded(std::floor(date)));
    return std::string(months[static_cast<std::size_t>(t.tm_mon)]) + " " + std::to_string(t.tm_mday) + ", " +
           std::to_string(t.tm_year + 1900);
}

std::string relativeDate(TermProtocol::Date date, TermProtocol::Date now)
{
    const std::time_t then = bounded(date), today = bounded(now);
    const bool past = then <= today;
    // Counting runs from the earlier to the later date, so no unit is negative; past only picks
    // the wording.
    const std::time_t early = past ? then : today;
    const std::time_t late = past ? today : then;
    const std::tm start = localTime(early);

    // Whole years, then months, then days from the earlier date; what is left is hours and less. The
    // years are counted from the calendar difference, which is right or one too many.
    int years = std::max(0, localTime(late).tm_year - start.tm_year);
    while (years > 0 && shifted(start, years, 0, 0) > late) --years;
    // Each try starts again from the first date instead of the last result, so a short month does
    // not shift the ones after it: from 31 January, two months is 31 March, though one month is 3
    // March in a common year. From 10 January 12:00 to 25 March 15:30 this gives 2 months and 15
    // days, later split into 2 weeks and 1 day.
    int months = 0, days = 0;
    while (shifted(start, years, months + 1, 0) <= late) ++months;
    while (shifted(start, years, months, days + 1) <= late) ++days;
    long rest = static_cast<long>(late - shifted(start, years, months, days));
    const long weeks = days / 7;
    days %= 7;
    const long hours = rest / 3600, minutes = rest % 3600 / 60, seconds = rest % 60;

    struct Unit {
        long value;
        const char* name;
        const char* lastOne;
        const char* nextOne;
    };
    const Unit units[] = {
        {years, "year", "last year", "next year"}, {months, "month", "last month", "next month"},
        {weeks, "week", "last week", "next week"}, {days, "day", "yesterday", "tomorrow"},
        {hours, "hour", nullptr, nullptr},         {minutes, "minute", nullptr, nullptr},
        {seconds, "second", nullptr, nullptr},
    };
    // Units run from largest to smallest, and the first that is not zero is the whole answer: 2
    // months and 15 days reads "2 months ago". "yesterday" needs a full calendar day to have
    // passed, so 20 hours across midnight reads "20 hours ago".
    for (const auto& unit : units) {
        if (unit.value == 0) continue;
        // Hours and smaller units have no special word, so a single one reads "1 hour ago".
        if (unit.value == 1 && unit.lastOne) return past ? unit.lastOne : unit.nextOne;
        return past ? plural(unit.value, unit.name) + " ago" : "in " + plural(unit.value, unit.name);
    }
    return "now";
}

std::string seen(const TermProtocol::PairedPhone& phone, TermProtocol::Date now)
{
    if (phone.connected) return "Connected now";
    if (!phone.lastSeen) return "Paired " + shortDate(phone.paired);
    return "Last seen " + relativeDate(*phone.lastSeen, now);
}

bool isOpenableSignInAddress(const std::string& address)
{
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    // The getters return pointers into uri, so the strings are copied before it is released.
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    for (auto& c : host) c = static_cast<char>(g_ascii_tolower(c));
    if (host.empty()) return false;
    // https may go to any host; plain http is accepted only for the three loopback names. GUri
    // gives an IPv6 host without its brackets, so "::1" is compared bare.
    if (scheme == "https") return true;
    return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1");
}

std::vector<Row> statusRows(const std::optional<TermProtocol::RemoteStatus>& status,
                            const std::vector<LocalAddresses::Entry>& addresses)
{
    std::vector<Row> rows;
    Row state{"status", "Status", "", "", Style::secondary};
    if (!status)
        state.value = "Starting\u2026";
    else if (status->error) {
        state.value = *status->error;
        state.style = Style::red;
    } else if (status->listening && status->port)
        state.value = "Listening as \u201C" + status->macName + "\u201D, port " + std::to_string(*status->port);
    else
        state.value = "Not listening";
    rows.push_back(state);
    // The rows end here while nothing listens, since pairing and dialling need a listener. An
    // error alone does not end them.
    if (!status || !status->listening) return rows;

    if (status->pairingSecondsLeft)
        rows.push_back(Row{"pairing", "Waiting for a phone to pair\u2026",
                           "Open the Corvalune app on the phone and tap this computer. " +
                               countdown(*status->pairingSecondsLeft) + " left.",
                           "", Style::secondary, false, false, Button{"Stop", Action::stopPairing}});
    else
        rows.push_back(Row{"pairing", "Add a phone",
                           "Phones can ask to pair only for two minutes after you click this.", "", Style::secondary,
                           false, false, Button{"Pair a Phone\u2026", Action::startPairing}});

    if (!status->port) return rows;
    for (const auto& entry : addresses) {
        std::string title = entry.address;
        // The title is also the text handed to the Copy button, so an unusual port becomes part of
        // both.
        if (*status->port != usualPort) title += ":" + std::to_string(*status->port);
        rows.push_back(Row{"addr:" + entry.address, title, entry.kind, "", Style::secondary, true, true,
                           Button{"Copy", Action::copy, true, title}});
    }
    return rows;
}

std::optional<Row> anywhereRow(bool phoneAnywhere, const std::optional<TermProtocol::RemoteStatus>& status)
{
    if (!phoneAnywhere) return std::nullopt;
    const Row starting{"tailnet", "Starting Tailscale\u2026", "", "", Style::secondary};
    if (!status || !status->tailnet) return starting;
    const auto& tailnet = *status->tailnet;
    if (tailnet.state == "Running") {
        Row row{"tailnet", "On Tailscale", "", "", Style::plain, true, true, Button{"Sign Out", Action::signOut}};
        if (tailnet.account) row.title += " as " + *tailnet.account;
        std::vector<std::string> parts;
        if (tailnet.ip) parts.push_back(*tailnet.ip);
        if (tailnet.dns) parts.push_back(*tailnet.dns);
        // joined puts the separator between parts, so either the address or the name may be
        // missing.
        row.subtitle = joined(parts, " \u00B7 ");
        return row;
    }
    if (tailnet.state == "NeedsLogin") {
        const std::string address = tailnet.authURL.value_or("");
        // The button shows at once but is enabled only when the address passes
        // isOpenableSignInAddress; the address travels in the button for the click.
        return Row{"tailnet",
                   "Sign in to Tailscale",
                   "Use Google, Apple, Microsoft or GitHub. Sign the phone in with the same account.",
                   "",
                   Style::plain,
                   false,
                   false,
                   Button{"Sign In\u2026", Action::signIn, isOpenableSignInAddress(address), address}};
    }
    if (tailnet.state == "NeedsMachineAuth")
        return Row{"tailnet", "Waiting for this computer to be approved in your Tailscale admin console.", "", "",
                   Style::secondary};
    if (tailnet.state == "Error")
        return Row{"tailnet", tailnet.error.value_or("Tailscale stopped."), "", "", Style::red};
    // A state not named above reads as starting, so an unknown or passing one still gets a row.
    return starting;
}

std::vector<Row> phoneRows(const std::optional<TermProtocol::RemoteStatus>& status, TermProtocol::Date now)
{
    std::vector<Row> rows;
    if (status)
        for (const auto& phone : status->phones) {
            Button remove{"Remove", Action::remove};
            // Tells which phone to remove, as the action alone does not.
            remove.phone = phone.id;
            rows.push_back(Row{"phone:" + phone.id.string(), phone.name, seen(phone, now), "", Style::plain, false,
                               false, remove});
        }
    // Covers both a missing status and one with an empty phone list.
    if (rows.empty()) rows.push_back(Row{"none", "No phones paired yet.", "", "", Style::secondary});
    return rows;
}

PairLine pairLine(const std::optional<TermProtocol::RemoteStatus>& status)
{
    // Unlike in statusRows, an error counts only while nothing listens, and a status that is not
    // listening and has no error reads as starting.
    if (!status || !status->listening)
        return PairLine{status && status->error ? *status->error : "Starting\u2026", "", {}};
    if (status->pairingSecondsLeft)
        return PairLine{"Waiting for your phone\u2026",
                        "In the phone app, tap this computer. " + countdown(*status->pairingSecondsLeft) + " left.",
                        Button{"Stop", Action::stopPairing}};
    const auto n = status->phones.size();
    std::string text = n == 0 ? "No phone paired yet" : std::to_string(n) + " phone" + (n == 1 ? "" : "s") + " paired";
    return PairLine{text, "", Button{"Pair a Phone\u2026", Action::startPairing}};
}

std::string footer(bool hasTailnet)
{
    // The pieces before the last end with a space, so the tailnet sentence can be put in or left
    // out without touching its neighbours.
    std::string text =
        "A paired phone running the Corvalune phone app can see and type into the tabs open in the notch, open "
        "and end tabs, and answer Claude Code. A tab opened on the phone appears in the notch too; every tab is a "
        "notch tab. It connects straight to this computer over your Wi-Fi, encrypted; the phone finds this "
        "computer on the same Wi-Fi by itself. ";
    if (hasTailnet)
        text += "With Reach from anywhere, the built-in Tailscale puts this computer on your own tailnet, and a "
                "phone signed in to the same Tailscale account switches to it when Wi-Fi is out of reach; Tailscale "
                "introduces the devices, and the connection stays encrypted end to end. ";
    text += "Nothing goes through a Corvalune server. To pair, click Pair a Phone, then type the six-digit code the "
            "phone shows; nobody else on the network can ask to pair at any other time. While this is off, nothing "
            "listens.";
    return text;
}

} // namespace corvalune::app::PhoneRows
