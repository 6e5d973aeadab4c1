// Payload records: exact JSON text, optional fields, strict types.
#include "protocol/Records.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvalune;
using namespace corvalune::TermProtocol;

namespace {

// Encodes a record and copies the bytes into a string, so a test can compare them with a literal
// byte for byte. Key order, spacing and number format all count in such a comparison.
template <class T>
std::string text(const T& record)
{
    auto bytes = encode(record);
    return std::string(bytes.begin(), bytes.end());
}

// The way back from text to record. The result is empty when decode refuses the input, which is
// how the tests below tell a refused body from an accepted one.
template <class T>
std::optional<T> from(std::string_view s)
{
    return decode<T>(viewOf(s));
}

// Spelled in upper case because ids are written that way; the expected texts below repeat this
// exact spelling. The dereference needs parse to accept the literal, and it runs before the first
// test.
const Uuid someId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

} // namespace

// Keys come out in alphabetical order with no spaces, whatever the order of the fields: Welcome{3,
// 1234} holds the version first but its text starts with pid. Optional fields that are unset drop
// their key instead of writing null.
TEST(Records, ExactTextOfEachRecord)
{
    // Three optional strings of the session stay unset here, so the expected text has no keys for
    // them.
    SessionInfo info;
    info.id = someId;
    info.created = 1.5;
    info.shellPid = 42;
    info.foregroundPid = 43;
    info.size = {80, 24};
    info.agent = AgentWire{"needsYou", std::string("Claude needs your permission")};

    RemoteStatus status;
    status.listening = true;
    status.port = 47863;
    status.macName = "box";
    // The 10 is stored as a floating-point date and therefore prints as 10.0. The empty optional
    // before the last flag leaves no lastSeen key.
    status.phones = {PairedPhone{someId, "Phone", 10, std::nullopt, true}};
    status.tailnet =
        TailnetStatus{"Running", std::nullopt, std::string("100.64.0.1"), std::nullopt, std::nullopt, std::nullopt};

    struct Row {
        std::string got;
        std::string want;
    };
    // Exit{} and Exit{0} are separate rows because zero is a real exit code: it must be written,
    // while an unknown code gives an empty object.
    const Row rows[] = {
        {text(Hello{}), R"({"version":3})"},
        {text(Welcome{3, 1234}), R"({"pid":1234,"version":3})"},
        {text(Size{80, 24}), R"({"cols":80,"rows":24})"},
        {text(Exit{}), "{}"},
        {text(Exit{0}), R"({"code":0})"},
        {text(info),
         R"({"agent":{"message":"Claude needs your permission","state":"needsYou"},"created":1.5,)"
         R"("foregroundPid":43,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","shellPid":42,"size":{"cols":80,"rows":24}})"},
        {text(ProcessInfo{7, std::string("vim"), std::nullopt, std::nullopt}),
         R"({"foregroundPid":7,"program":"vim"})"},
        {text(AgentWire{}), R"({"state":"none"})"},
        {text(RemoteConfig{true, std::nullopt, false}), R"({"anywhere":false,"enabled":true})"},
        {text(status),
         R"({"listening":true,"macName":"box","phones":[{"connected":true,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
         R"("name":"Phone","paired":10.0}],"port":47863,"tailnet":{"ip":"100.64.0.1","state":"Running"}})"},
        {text(PairRequest{std::nullopt, "Phone"}), R"({"phoneName":"Phone"})"},
        {text(PairNonce{"AAEC"}), R"({"nonce":"AAEC"})"},
        {text(PairCommit{"abc"}), R"({"commit":"abc"})"},
        {text(PairPrompt{someId, "P", "012345"}),
         R"({"code":"012345","phoneName":"P","requestId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"},
        {text(PairDecision{someId, true}), R"({"allow":true,"requestId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"},
        {text(PairResult{std::nullopt, std::nullopt, std::string("The request timed out"), std::nullopt}),
         R"({"reason":"The request timed out"})"},
        {text(Auth{"t"}), R"({"token":"t"})"},
        {text(Revoke{someId}), R"({"phoneId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"},
        {text(SizeOwner{100, 30, true}), R"({"cols":100,"rows":30,"yours":true})"},
        {text(std::vector<SessionInfo>{}), "[]"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.got, row.want);
}

// Equality after encode and decode shows that no field is lost or swapped. The records mix set and
// unset optionals, so an unset one must come back unset and not as an empty string.
TEST(Records, RoundTrips)
{
    CreateRequest create{"/bin/sh", "-sh", {"A=1", "B=2"}, "/tmp", {120, 40}};
    EXPECT_EQ(from<CreateRequest>(text(create)), create);
    // A quarter of a second has an exact binary form, so the date can be compared with plain
    // equality after its trip through text.
    SessionInfo info{someId,      1700000000.25,   1, 2, {3, 4}, std::string("p"), std::string("/d"),
                     AgentWire{}, std::string("t")};
    EXPECT_EQ(from<SessionInfo>(text(info)), info);
    std::vector<SessionInfo> list{info, info};
    EXPECT_EQ(decode<std::vector<SessionInfo>>(encode(list)), list);
    PairResult result{std::string("tok"), someId, std::nullopt, std::string("100.64.0.1:47863")};
    EXPECT_EQ(from<PairResult>(text(result)), result);
}

// For an optional field, a missing key and a null both read as unset. A required field has to be
// there with a value: Size without rows, or with null rows, fails as a whole and no default fills
// the gap.
TEST(Records, AbsentNullAndMissing)
{
    EXPECT_EQ(from<Exit>("{}"), Exit{});
    EXPECT_EQ(from<Exit>(R"({"code":null})"), Exit{});
    EXPECT_EQ(from<Exit>(R"({"code":3})")->code, 3);
    EXPECT_FALSE(from<Size>(R"({"cols":80})"));
    EXPECT_FALSE(from<Size>(R"({"cols":80,"rows":null})"));
    EXPECT_TRUE(from<PairRequest>(R"({"phoneName":"x"})"));
    EXPECT_FALSE(from<PairRequest>(R"({"nonce":"x"})"));
    // Extra keys of a newer peer are ignored.
    EXPECT_EQ(from<Size>(R"({"cols":1,"rows":2,"depth":3})"), (Size{1, 2}));
}

// A value of the wrong JSON type refuses the whole record; nothing is converted or rounded.
TEST(Records, WrongTypesFail)
{
    // Each row spoils one thing: a number in quotes, a real fraction, a boolean for a number, an
    // array or a string where an object belongs, no text, and an object cut off after its brace.
    const char* bad[] = {
        R"({"cols":"80","rows":24})",
        R"({"cols":80.5,"rows":24})",
        R"({"cols":true,"rows":24})",
        R"([80,24])",
        R"("size")",
        "",
        "{",
    };
    for (auto t : bad) EXPECT_FALSE(from<Size>(t)) << t;
    EXPECT_FALSE(from<Exit>(R"({"code":"0"})"));
    // 4294967296 is 2^32. Cut down to 32 bits it would become 0 and read as a normal exit code, so
    // the range has to be checked before the value is narrowed.
    EXPECT_FALSE(from<Exit>(R"({"code":4294967296})"));
    // One below the smallest signed 32-bit value, -2147483648; narrowing would wrap it to a large
    // positive pid.
    EXPECT_FALSE(from<Welcome>(R"({"version":3,"pid":-2147483649})"));
    EXPECT_FALSE(from<RemoteConfig>(R"({"enabled":1})"));
    EXPECT_FALSE(from<Revoke>(R"({"phoneId":"not-a-uuid"})"));
    EXPECT_FALSE(from<CreateRequest>(
        R"({"executable":"/bin/sh","argv0":"sh","environment":["A=1",2],"directory":"/","size":{"cols":1,"rows":1}})"));
    // An integral number written with a fraction still reads.
    EXPECT_EQ(from<Size>(R"({"cols":80.0,"rows":24})"), (Size{80, 24}));
}

// Ids are read in either case but written in upper case, so text that went through a record may
// differ from what the peer sent. Compare ids as Uuid values, not as strings.
TEST(Records, UuidCaseAndDates)
{
    auto lower = from<Revoke>(R"({"phoneId":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->phoneId, someId);
    EXPECT_EQ(text(*lower), R"({"phoneId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
    auto phone =
        from<PairedPhone>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","paired":1.5,"connected":false})");
    ASSERT_TRUE(phone);
    EXPECT_DOUBLE_EQ(phone->paired, 1.5);
    EXPECT_FALSE(phone->lastSeen);
}

// Names of programs and folders can hold arbitrary bytes, while JSON text has to be UTF-8.
// Encoding swaps bad bytes for the replacement character, so one odd name does not cost the rest
// of the record.
TEST(Records, InvalidUtf8IsReplacedNotFatal)
{
    // Two kinds of damage: 0xFF does not occur in UTF-8 at all, and 0xC3 opens a two-byte
    // character whose second byte is missing at the end of the string.
    ProcessInfo info{1, std::string("bad\xff name"), std::string("/tmp/\xc3"), std::nullopt};
    std::string t = text(info);
    auto back = from<ProcessInfo>(t);
    ASSERT_TRUE(back);
    // U+FFFD takes three bytes, EF BF BD, so the text read back is longer than the original.
    EXPECT_EQ(*back->program, "bad\xEF\xBF\xBD name");
    EXPECT_EQ(back->foregroundPid, 1);
}

TEST(Json, Base64)
{
    EXPECT_EQ(json::base64Encode(viewOf("")), "");
    EXPECT_EQ(json::base64Encode(viewOf("f")), "Zg==");
    EXPECT_EQ(json::base64Encode(viewOf("foob")), "Zm9vYg==");
    // Lengths 0 to 6 cover every remainder of a division by three, and with it no padding, one and
    // two padding signs.
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        auto back = json::base64Decode(json::base64Encode(viewOf(s)));
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), s);
    }
    // The decoder is strict: padding that is short, too long, in front or followed by more data is
    // refused, and so are spaces and line breaks.
    for (std::string bad : {"Zg=", "Z===", "Zg==Zg==x", "Z g=", "Zm9v\n", "=Zg="}) {
        EXPECT_FALSE(json::base64Decode(bad)) << bad;
    }
}

// Builds a document of the given depth, with arrays at even levels and objects at odd ones. The
// second loop walks the levels backwards so that closers match: nested(3) gives [{"k":[1]}]. Its
// test comes before the decrement, so the unsigned counter stops cleanly at zero.
std::string nested(std::size_t depth, const std::string& inner = "1")
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += inner;
    for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
    return text;
}

// Deep nesting is damaged input, refused before anything is built: a 10 KB document must not cost a reader
// its stack, nor a few MB its memory.
TEST(Json, NestingDeeperThanTheLimitIsRefused)
{
    struct Row {
        std::string text;
        bool accepted;
    };
    // The limit itself is accepted and one level more is not. In the row with the escaped
    // backslash the string ends before the nested part, so its brackets do count: the outer array
    // plus maxNesting levels is one too many. The last row is refused for closers that nothing
    // opened.
    const Row rows[] = {
        {nested(json::maxNesting), true},
        {nested(json::maxNesting + 1), false},
        {nested(5000), false},
        {nested(100000), false},
        // Brackets inside strings, escaped quotes included, are text.
        {"[\"" + std::string(1000, '[') + "\"]", true},
        {"[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"[\"\\\\\"," + nested(json::maxNesting) + "]", false},
        {"[]", true},
        {"[" + std::string(200, ']'), false},
    };
    for (const auto& row : rows) {
        // Cuts the label to 40 characters; the deepest row is about 400,000 characters long and
        // would flood the failure output.
        SCOPED_TRACE(row.text.substr(0, 40));
        EXPECT_EQ(json::parse(row.text).has_value(), row.accepted);
        auto bytes = viewOf(row.text);
        EXPECT_EQ(json::parse(bytes).has_value(), row.accepted);
    }
    // The shared decoder of frames refuses it as any malformed body.
    EXPECT_TRUE(decode<Hello>(viewOf(R"({"version":3,"x":)" + nested(10) + "}")));
    // The key x is unknown to Hello and would be skipped, as the shallow case shows, but its depth
    // is still enough to refuse the body.
    EXPECT_FALSE(decode<Hello>(viewOf(R"({"version":3,"x":)" + nested(5000) + "}")));
}

// The bridge writes its status line from TailnetStatus::keys: they must be exactly the record's keys.
TEST(Records, TailnetStatusKeysAreTheRecordsKeys)
{
    // Every optional field is given a value so that toJson writes all the keys it knows. A new
    // field has to be filled in here too, or its key is missing from the comparison.
    TailnetStatus full{"Running", "https://login.example/a", "100.64.0.1", "box.example", "me@example.com", "none"};
    std::vector<std::string> written;
    const auto json = full.toJson();
    for (const auto& [key, value] : json.items()) written.push_back(key);
    std::vector<std::string> listed(TailnetStatus::keys.begin(), TailnetStatus::keys.end());
    // The list starts with state while the JSON has its own order, so both sides are sorted and
    // only the sets of keys are compared.
    std::sort(written.begin(), written.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(written, listed);
    EXPECT_EQ(std::string(TailnetStatus::keys[0]), "state") << "the line opens with the state";
    for (const char* key : TailnetStatus::keys) {
        auto partial = full.toJson();
        if (std::string(key) == "state") continue;
        // With one key removed the record must still decode, yet differ from the full one. If it
        // came back equal, fromJson would not be reading that key.
        partial.erase(key);
        auto decoded = TailnetStatus::fromJson(partial);
        ASSERT_TRUE(decoded) << key << " is optional";
        EXPECT_NE(*decoded, full) << key << " is read back";
    }
}
