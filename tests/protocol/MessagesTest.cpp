// The message table: one row for every kind, no row for a byte that is no kind, and rows that agree with
// the kinds' numbering and with each other.
#include "protocol/TermProtocol.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace corvalune::TermProtocol;

namespace {

// The kind names a row's reply text mentions, in order.
std::vector<const Message*> kindsNamedIn(std::string_view text)
{
    std::vector<const Message*> named;
    std::string word;
    auto flush = [&] {
        for (const auto& row : messages) {
            if (row.name == word) named.push_back(&row);
        }
        word.clear();
    };
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else {
            flush();
        }
    }
    flush();
    return named;
}

} // namespace

TEST(Messages, EveryKindHasExactlyOneRowAndNoOtherByteHasOne)
{
    std::set<Kind> rows;
    std::set<std::string_view> names;
    for (const auto& row : messages) {
        EXPECT_TRUE(isEnumerator(row.kind)) << "row for a byte that is no kind: " << int(row.kind);
        EXPECT_TRUE(rows.insert(row.kind).second) << "two rows for " << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
    }
    int enumerators = 0;
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const auto kind = static_cast<Kind>(byte);
        if (!isEnumerator(kind)) {
            EXPECT_EQ(message(kind), nullptr) << byte;
            EXPECT_FALSE(isKnownKind(static_cast<std::uint8_t>(byte))) << byte;
            continue;
        }
        ++enumerators;
        const Message* row = message(kind);
        ASSERT_NE(row, nullptr) << "kind " << byte << " has no row";
        EXPECT_EQ(row->kind, kind);
        EXPECT_TRUE(isKnownKind(static_cast<std::uint8_t>(byte))) << byte;
    }
    EXPECT_EQ(static_cast<std::size_t>(enumerators), messages.size());
    EXPECT_EQ(kindName(static_cast<Kind>(0)), "unknown");
}

// Requests are numbered below 100 and come from the app or a phone; the daemon's own kinds from 101 up.
TEST(Messages, SenderMatchesTheKindsNumbering)
{
    for (const auto& row : messages) {
        const int byte = static_cast<int>(row.kind);
        if (row.sender == Sender::daemon) {
            EXPECT_GT(byte, 100) << row.name;
        } else {
            EXPECT_LT(byte, 100) << row.name;
        }
    }
}

TEST(Messages, EveryRowNamesItsPayloadAndReply)
{
    for (const auto& row : messages) {
        EXPECT_FALSE(row.payload.empty()) << row.name;
        EXPECT_FALSE(row.reply.empty()) << row.name;
    }
}

// What answers a request is the daemon's: a request's reply names daemon kinds only, and names at least one
// unless it says the daemon answers nothing.
TEST(Messages, RequestsAreAnsweredByDaemonKinds)
{
    for (const auto& row : messages) {
        if (row.sender == Sender::daemon) continue;
        const auto named = kindsNamedIn(row.reply);
        for (const Message* answer : named) {
            EXPECT_EQ(answer->sender, Sender::daemon) << row.name << " is answered by " << answer->name;
        }
        if (!row.reply.starts_with("none")) {
            EXPECT_FALSE(named.empty()) << row.name << ": " << row.reply;
        }
    }
}
