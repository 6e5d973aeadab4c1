// The phone views' rows worked out without a display.
// Guards against: rows shown in the wrong states (pairing or addresses while not listening), the usual
// port shown or another port hidden, countdowns without their leading zero, tailnet states mixed up, a
// sign-in button that would open a file or another program's scheme, date texts off by a unit, and
// dates far out of range stepped through year by year or cast out of range.

#include "Corvalune/phones/PhoneRows.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <tuple>

namespace corvalune::app {
namespace {

using namespace PhoneRows;
using TermProtocol::RemoteStatus;
using TermProtocol::TailnetStatus;

// Local time is UTC in these tests, so calendar arithmetic is predictable.
const int utc = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The variable exists for its initializer, which runs before main and so before the test
    // bodies. The tzset call makes the C library take up the new zone.
    return 0;
}();

// Without a second argument no pairing window is open. That differs from zero seconds left, which
// is a window still open.
RemoteStatus listeningOn(std::int64_t port, std::optional<std::int64_t> secondsLeft = std::nullopt)
{
    RemoteStatus s;
    s.listening = true;
    s.port = port;
    s.macName = "Studio";
    s.pairingSecondsLeft = secondsLeft;
    return s;
}

// Keeps the order, so comparing the result checks which rows are there and also their sequence.
std::vector<std::string> ids(const std::vector<Row>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

// One local and one tailnet address. The rows are expected in this same order.
const std::vector<LocalAddresses::Entry> addresses{{"10.0.0.5", "Wi-Fi or Ethernet"}, {"100.101.102.103", "Tailscale"}};

// The address list is passed in for each case, so rows missing from the result were left out
// because of the status. An error replaces the status text but does not hide the pairing and
// address rows while listening is set.
TEST(PhoneRows, StatusTable)
{
    struct Case {
        const char* name;
        std::optional<RemoteStatus> status;
        std::string value;
        Style style;
        std::vector<std::string> ids;
    };
    RemoteStatus notListening;
    // Still listening with a port, so this case shows the error text winning over the "Listening
    // as" text.
    RemoteStatus failed = listeningOn(47863);
    failed.error = "boom";
    // Listening with no port yet: the text says "Not listening" and there are no addresses, but
    // the pairing row is already there.
    RemoteStatus noPort;
    noPort.listening = true;
    const Case cases[] = {
        {"no status yet", std::nullopt, "Starting…", Style::secondary, {"status"}},
        {"not listening", notListening, "Not listening", Style::secondary, {"status"}},
        {"listening",
         listeningOn(47863),
         "Listening as “Studio”, port 47863",
         Style::secondary,
         {"status", "pairing", "addr:10.0.0.5", "addr:100.101.102.103"}},
        {"an error", failed, "boom", Style::red, {"status", "pairing", "addr:10.0.0.5", "addr:100.101.102.103"}},
        {"listening without a port", noPort, "Not listening", Style::secondary, {"status", "pairing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = statusRows(c.status, addresses);
        // An assertion rather than an expectation, because the lines below read the first row.
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].title, "Status");
        EXPECT_EQ(rows[0].value, c.value);
        EXPECT_EQ(rows[0].style, c.style);
        EXPECT_EQ(ids(rows), c.ids);
    }
}

TEST(PhoneRows, AddressesShowThePortOnlyWhenItIsNotTheUsualOne)
{
    auto usual = statusRows(listeningOn(47863), addresses);
    // Index 0 is the status, 1 the pairing row, and the addresses start at 2.
    ASSERT_EQ(usual.size(), 4u);
    EXPECT_EQ(usual[2].title, "10.0.0.5");
    EXPECT_EQ(usual[2].subtitle, "Wi-Fi or Ethernet");
    EXPECT_TRUE(usual[2].monospaced && usual[2].selectable);
    // The copied text has to equal the title, so what lands on the clipboard is what the owner
    // sees, port included when it is shown.
    EXPECT_EQ(usual[2].button, (Button{"Copy", Action::copy, true, "10.0.0.5"}));

    auto other = statusRows(listeningOn(50000), addresses);
    ASSERT_EQ(other.size(), 4u);
    EXPECT_EQ(other[0].value, "Listening as “Studio”, port 50000");
    EXPECT_EQ(other[2].title, "10.0.0.5:50000");
    EXPECT_EQ(other[2].button->argument, "10.0.0.5:50000");
    EXPECT_EQ(other[3].title, "100.101.102.103:50000");
}

TEST(PhoneRows, PairingRowAndCountdown)
{
    // An empty address list leaves just the status and pairing rows, so the pairing row is the
    // last one.
    auto idle = statusRows(listeningOn(47863), {});
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_EQ(idle[1].title, "Add a phone");
    EXPECT_EQ(idle[1].subtitle, "Phones can ask to pair only for two minutes after you click this.");
    EXPECT_EQ(idle[1].button, (Button{"Pair a Phone…", Action::startPairing}));

    // Minutes are unpadded and seconds take two digits: 125 is 2 minutes and 5 seconds, so "2:05".
    // At 0 the row still shows the open window with "0:00" and the Stop button, and does not fall
    // back to "Add a phone".
    const std::pair<int, const char*> counts[] = {{125, "2:05"}, {120, "2:00"}, {59, "0:59"}, {1, "0:01"}, {0, "0:00"}};
    for (auto [seconds, text] : counts) {
        auto rows = statusRows(listeningOn(47863, seconds), {});
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].title, "Waiting for a phone to pair…");
        EXPECT_EQ(rows[1].subtitle,
                  std::string("Open the Corvalune app on the phone and tap this computer. ") + text + " left.");
        EXPECT_EQ(rows[1].button, (Button{"Stop", Action::stopPairing}));
    }
}

// A case without a title expects no row at all. Tailnet states with no text of their own, such as
// "Stopped" and "NoState", read the same as having no tailnet status yet.
TEST(PhoneRows, TailnetTable)
{
    struct Case {
        const char* name;
        bool anywhere;
        std::optional<TailnetStatus> tailnet;
        std::optional<std::string> title;
        std::string subtitle;
        Style style;
        std::optional<Button> button;
    };
    // Sets only the state, so the other fields keep their defaults and each case adds just what it
    // is about.
    auto t = [](const char* state) {
        TailnetStatus s;
        s.state = state;
        return s;
    };
    TailnetStatus running = t("Running");
    running.account = "a@b";
    running.ip = "100.64.0.1";
    running.dns = "m.ts.net";
    // With the address missing, the subtitle is the name alone, without the separating dot that
    // appears when both are known.
    TailnetStatus onlyDns = t("Running");
    onlyDns.dns = "m.ts.net";
    TailnetStatus login = t("NeedsLogin");
    login.authURL = "https://login.example/a";
    TailnetStatus fileLogin = t("NeedsLogin");
    // The button keeps this address as its argument, but its flag is false, just as when no
    // address has come yet.
    fileLogin.authURL = "file:///etc/passwd";
    TailnetStatus failed = t("Error");
    failed.error = "This build of Corvalune has no built-in Tailscale.";
    const Case cases[] = {
        {"anywhere off", false, running, std::nullopt, "", Style::plain, std::nullopt},
        {"no tailnet yet", true, std::nullopt, "Starting Tailscale…", "", Style::secondary, std::nullopt},
        {"running", true, running, "On Tailscale as a@b", "100.64.0.1 · m.ts.net", Style::plain,
         Button{"Sign Out", Action::signOut}},
        {"running, nothing known", true, t("Running"), "On Tailscale", "", Style::plain,
         Button{"Sign Out", Action::signOut}},
        {"running, name only", true, onlyDns, "On Tailscale", "m.ts.net", Style::plain,
         Button{"Sign Out", Action::signOut}},
        {"needs login, no address yet", true, t("NeedsLogin"), "Sign in to Tailscale",
         "Use Google, Apple, Microsoft or GitHub. Sign the phone in with the same account.", Style::plain,
         Button{"Sign In…", Action::signIn, false, ""}},
        {"needs login", true, login, "Sign in to Tailscale",
         "Use Google, Apple, Microsoft or GitHub. Sign the phone in with the same account.", Style::plain,
         Button{"Sign In…", Action::signIn, true, "https://login.example/a"}},
        {"needs login at a file", true, fileLogin, "Sign in to Tailscale",
         "Use Google, Apple, Microsoft or GitHub. Sign the phone in with the same account.", Style::plain,
         Button{"Sign In…", Action::signIn, false, "file:///etc/passwd"}},
        {"machine approval", true, t("NeedsMachineAuth"),
         "Waiting for this computer to be approved in your Tailscale admin console.", "", Style::secondary,
         std::nullopt},
        {"error without text", true, t("Error"), "Tailscale stopped.", "", Style::red, std::nullopt},
        {"error with text", true, failed, "This build of Corvalune has no built-in Tailscale.", "", Style::red,
         std::nullopt},
        {"stopped", true, t("Stopped"), "Starting Tailscale…", "", Style::secondary, std::nullopt},
        {"no state", true, t("NoState"), "Starting Tailscale…", "", Style::secondary, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rest of the status is the same in each case, so only the tailnet part and the
        // setting can change the row.
        RemoteStatus status = listeningOn(47863);
        status.tailnet = c.tailnet;
        auto row = anywhereRow(c.anywhere, status);
        // Both sides must agree on whether there is a row before either is dereferenced; when
        // neither has one, the case is done.
        ASSERT_EQ(row.has_value(), c.title.has_value());
        if (!row) continue;
        EXPECT_EQ(row->title, *c.title);
        EXPECT_EQ(row->subtitle, c.subtitle);
        EXPECT_EQ(row->style, c.style);
        EXPECT_EQ(row->button, c.button);
    }
    // A missing status reads like a status without a tailnet.
    EXPECT_EQ(anywhereRow(true, std::nullopt)->title, "Starting Tailscale…");
}

TEST(PhoneRows, SignInAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://login.example/a", true},
        {"HTTPS://login.example/a", true},
        {"http://127.0.0.1:8080/login/abc", true},
        {"http://localhost/login", true},
        {"http://[::1]:9/x", true},
        {"http://login.example/a", false},
        {"http://127.0.0.1.evil.example/", false},
        {"file:///etc/passwd", false},
        {"smb://server/share", false},
        {"javascript:alert(1)", false},
        {"corvalune-helper://run", false},
        {"https:///nohost", false},
        {"not a url", false},
        {"", false},
    };
    for (auto [address, ok] : cases) EXPECT_EQ(isOpenableSignInAddress(address), ok) << address;
}

// Rows keep the order of the status and are not sorted by name or date. The subtitle takes the
// first that applies: connected now, then when last seen, then the pairing date.
TEST(PhoneRows, PhonesInStatusOrder)
{
    const double now = 1'800'000'000; // 2027-01-15 08:00 UTC
    RemoteStatus status = listeningOn(47863);
    // Connected but with no last-seen date, so the subtitle has to come from the connected flag.
    TermProtocol::PairedPhone connected{Uuid::random(), "Anna’s phone", now - 1000, std::nullopt, true};
    // The name looks like markup and must reach the title unchanged, neither escaped nor stripped.
    TermProtocol::PairedPhone never{Uuid::random(), "<b>x</b> & co", 1'797'854'400, std::nullopt,
                                    false}; // 2026-12-21 12:00
    // Paired 90000 seconds ago and seen 300 seconds ago: "5 minutes ago" shows that the later date
    // is used, not the pairing date.
    TermProtocol::PairedPhone recent{Uuid::random(), "Old", now - 90000, now - 300, false};
    status.phones = {connected, never, recent};
    auto rows = phoneRows(status, now);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "phone:" + connected.id.string());
    EXPECT_EQ(rows[0].title, "Anna’s phone");
    EXPECT_EQ(rows[0].subtitle, "Connected now");
    EXPECT_EQ(rows[1].title, "<b>x</b> & co");
    EXPECT_EQ(rows[1].subtitle, "Paired Dec 21, 2026");
    EXPECT_EQ(rows[2].subtitle, "Last seen 5 minutes ago");
    EXPECT_EQ(rows[2].button->action, Action::remove);
    // The button carries the phone's own identifier, so removal does not depend on the row's
    // position or on a name that two phones might share.
    EXPECT_EQ(rows[2].button->phone, recent.id);

    // No status and a status with an empty list look alike: one row of text, with no button
    // because there is nothing to remove.
    for (const auto& none : {std::optional<RemoteStatus>{}, std::optional<RemoteStatus>{listeningOn(47863)}}) {
        auto empty = phoneRows(none, now);
        ASSERT_EQ(empty.size(), 1u);
        EXPECT_EQ(empty[0].title, "No phones paired yet.");
        EXPECT_FALSE(empty[0].button);
    }
}

// The largest whole unit is used and the remainder dropped: 7259 seconds is "2 hours ago" and 15
// days is "2 weeks ago". One day, week, month or year has its own word, such as "yesterday", while
// one second, minute or hour keeps the number. Months and years follow the calendar: 70 days
// before 15 January 2027 is 6 November 2026, two full months back.
TEST(PhoneRows, RelativeDates)
{
    const double now = 1'800'000'000; // Friday 2027-01-15 08:00 UTC
    const double day = 86400;
    const std::pair<double, const char*> cases[] = {
        {0, "now"},
        {-0.4, "now"},
        {-1, "1 second ago"},
        {-59, "59 seconds ago"},
        {-60, "1 minute ago"},
        {-300, "5 minutes ago"},
        {-3600, "1 hour ago"},
        {-7200 - 59, "2 hours ago"},
        {-day, "yesterday"},
        {-2 * day, "2 days ago"},
        {-6 * day, "6 days ago"},
        {-7 * day, "last week"},
        {-8 * day, "last week"},
        {-15 * day, "2 weeks ago"},
        {-31 * day, "last month"},
        {-70 * day, "2 months ago"},
        {-366 * day, "last year"},
        {-3 * 366 * day, "3 years ago"},
        {300, "in 5 minutes"},
        {day, "tomorrow"},
        {3 * day, "in 3 days"},
        {7 * day, "next week"},
    };
    // The offset is printed on failure, since several cases expect the same text.
    for (auto [offset, text] : cases) EXPECT_EQ(relativeDate(now + offset, now), text) << offset;
}

TEST(PhoneRows, ShortDates)
{
    // The day carries no leading zero, as the next case shows. That case is exactly midnight UTC,
    // so in a zone west of Greenwich it would fall on the last day of 2025; the fixed time zone
    // keeps it stable.
    EXPECT_EQ(shortDate(1'797'854'400), "Dec 21, 2026");
    EXPECT_EQ(shortDate(1'767'225'600), "Jan 1, 2026");
}

// Dates from the store may be anything: they are drawn as the nearest of years 1 to 9999.
TEST(PhoneRows, DatesOutOfRangeAreBounded)
{
    // The expected year counts start from 2027: 9999 less 2027 is 7972, and 2027 less 1 is 2026. A
    // value that is not a number is taken as 1970, which is 57 years back.
    const double now = 1'800'000'000; // 2027-01-15 08:00 UTC
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::tuple<double, const char*, const char*> cases[] = {
        {1e16, "in 7972 years", "Dec 31, 9999"}, {1e300, "in 7972 years", "Dec 31, 9999"},
        {inf, "in 7972 years", "Dec 31, 9999"},  {-1e16, "2026 years ago", "Jan 1, 1"},
        {-inf, "2026 years ago", "Jan 1, 1"},    {nan, "57 years ago", "Jan 1, 1970"},
    };
    for (auto [date, relative, shortText] : cases) {
        EXPECT_EQ(relativeDate(date, now), relative) << date;
        EXPECT_EQ(shortDate(date), shortText) << date;
        // The same date serves as pairing and last-seen time. The phone is not connected, so the
        // text is built from the last-seen date and must show the same bounded value.
        TermProtocol::PairedPhone phone{Uuid::random(), "Far", date, date, false};
        EXPECT_EQ(seen(phone, now), std::string("Last seen ") + relative) << date;
    }
    // The reference time is bounded as well, not just the date being described.
    EXPECT_EQ(relativeDate(now, 1e16), "7972 years ago");
}

// This line differs from the status row: a status that is not listening reads "Starting…" here,
// where the row says "Not listening". The pairing button appears only once the computer listens.
TEST(PhoneRows, OnboardingPairLine)
{
    // Not listening, unlike the failed status in the table of status rows, so the error text shows
    // up even without a listener.
    RemoteStatus failed;
    failed.error = "boom";
    RemoteStatus two = listeningOn(47863);
    // Default phones are enough, because the line depends only on how many there are; one takes
    // the singular "phone" and two the plural.
    two.phones.resize(2);
    RemoteStatus one = listeningOn(47863);
    one.phones.resize(1);
    struct Case {
        const char* name;
        std::optional<RemoteStatus> status;
        PairLine line;
    };
    const Case cases[] = {
        {"no status", std::nullopt, {"Starting…", "", std::nullopt}},
        {"not listening", RemoteStatus{}, {"Starting…", "", std::nullopt}},
        {"an error", failed, {"boom", "", std::nullopt}},
        {"no phones", listeningOn(47863), {"No phone paired yet", "", Button{"Pair a Phone…", Action::startPairing}}},
        {"one phone", one, {"1 phone paired", "", Button{"Pair a Phone…", Action::startPairing}}},
        {"two phones", two, {"2 phones paired", "", Button{"Pair a Phone…", Action::startPairing}}},
        {"window open",
         listeningOn(47863, 65),
         {"Waiting for your phone…", "In the phone app, tap this computer. 1:05 left.",
          Button{"Stop", Action::stopPairing}}},
    };
    // Compares the whole line at once: title, subtitle and button.
    for (const auto& c : cases) EXPECT_EQ(pairLine(c.status), c.line) << c.name;
}

TEST(PhoneRows, FooterNamesTheTailnetOnlyWhereTheBuildHasIt)
{
    EXPECT_NE(footer(true).find("With Reach from anywhere"), std::string::npos);
    // Without the tailnet the footer must not mention Tailscale at all, since the page then offers
    // no such setting.
    EXPECT_EQ(footer(false).find("Tailscale"), std::string::npos);
    for (bool tailnet : {true, false}) {
        EXPECT_EQ(footer(tailnet).find("Mac"), std::string::npos);
        // The sentence is 35 characters long, so finding it at the size less 35 means that it
        // closes the footer with nothing after it. If it were missing, the search would give npos
        // and the comparison would fail.
        EXPECT_EQ(footer(tailnet).rfind("While this is off, nothing listens."), footer(tailnet).size() - 35);
    }
}

} // namespace
} // namespace corvalune::app
