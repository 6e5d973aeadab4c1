// The clipboard-write scanner: sequences split across chunks, both terminators, read requests refused,
// bad payloads ignored, the size cap, and bells dropped only outside strings.

#include "Corvalune/terminal/Osc52Scanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalune::app {
namespace {

using Kind = Osc52Scanner::Event::Kind;

// The returned view only borrows the string's bytes, so the string must outlive the call that
// scans it. Going through data() and size() also keeps a NUL byte from cutting the input short.
ByteView view(const std::string& s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// Feeds every chunk to the same scanner in order and joins the events, so a sequence begun in one
// chunk can finish in a later one. The caller owns the scanner and may pass it in again to check
// what state is left over.
std::vector<Osc52Scanner::Event> scanAll(Osc52Scanner& scanner, const std::vector<std::string>& chunks)
{
    std::vector<Osc52Scanner::Event> all;
    for (const auto& chunk : chunks) {
        auto events = scanner.scan(view(chunk));
        all.insert(all.end(), events.begin(), events.end());
    }
    return all;
}

// One table row: the output as it arrives, chunk by chunk, and the full list of events it must
// give. An empty list means that nothing at all is reported.
struct Row {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Osc52Scanner::Event> expected;
};

TEST(Osc52Scanner, Table)
{
    const std::vector<Row> rows = {
        {"BEL terminator", {"\x1b]52;c;aGVsbG8=\x07"}, {{Kind::write, "hello"}}},
        {"ST terminator", {"\x1b]52;c;aGVsbG8=\x1b\\"}, {{Kind::write, "hello"}}},
        {"empty targets", {"\x1b]52;;aGk=\x07"}, {{Kind::write, "hi"}}},
        {"no padding", {"\x1b]52;c;aGk\x07"}, {{Kind::write, "hi"}}},
        {"text around", {"ls\r\n\x1b]52;p;b2s=\x07$ "}, {{Kind::write, "ok"}}},
        {"split in the introducer", {"abc\x1b", "]5", "2;c;aGVs", "bG8=\x07"}, {{Kind::write, "hello"}}},
        {"split inside ST", {"\x1b]52;c;aGVsbG8=\x1b", "\\"}, {{Kind::write, "hello"}}},
        {"byte by byte", {"\x1b", "]", "5", "2", ";", "c", ";", "a", "G", "k", "=", "\x07"}, {{Kind::write, "hi"}}},
        {"two in one chunk", {"\x1b]52;c;YQ==\x07\x1b]52;c;Yg==\x1b\\"}, {{Kind::write, "a"}, {Kind::write, "b"}}},
        {"read request", {"\x1b]52;c;?\x07"}, {{Kind::readRefused, ""}}},
        {"read request with ST", {"\x1b]52;c;?\x1b\\"}, {{Kind::readRefused, ""}}},
        {"not UTF-8", {"\x1b]52;c;/w==\x07"}, {{Kind::invalid, ""}}},
        {"not base64", {"\x1b]52;c;a*b=\x07"}, {{Kind::invalid, ""}}},
        {"no second separator", {"\x1b]52;aGk=\x07"}, {{Kind::invalid, ""}}},
        {"other OSC", {"\x1b]0;title\x07\x1b]7;file:///tmp\x1b\\"}, {}},
        {"OSC 520 is not 52", {"\x1b]520;c;aGk=\x07"}, {}},
        {"cancelled by CAN", {"\x1b]52;c;aGk=\x18\x07"}, {}},
        {"another escape ends it", {"\x1b]52;c;aGk=\x1b[0m\x07"}, {}},
        {"escape starts a new one", {"\x1b]52;c;eA==\x1b\x1b]52;c;aGk=\x07"}, {{Kind::write, "hi"}}},
        {"plain output", {"hello\x07world\x1b[31m"}, {}},
        {"after runs of text and other escapes", {"one\x1b[0mtwo\x1b]52;c;aGk=\x07three"}, {{Kind::write, "hi"}}},
        {"escape last in a chunk of text",
         {"a longer line of plain text\x1b", "]52;c;aGk=\x07"},
         {{Kind::write, "hi"}}},
        {"unicode text", {"\x1b]52;c;w6lsw6g=\x07"}, {{Kind::write, "\xc3\xa9l\xc3\xa8"}}},
    };
    for (const auto& row : rows) {
        // A new scanner for each row, so that a sequence left open by one row cannot swallow the
        // start of the next.
        Osc52Scanner scanner;
        EXPECT_EQ(scanAll(scanner, row.chunks), row.expected) << row.name;
    }
}

TEST(Osc52Scanner, StateCarriesOverAfterASequence)
{
    Osc52Scanner scanner;
    EXPECT_EQ(scanAll(scanner, {"\x1b]52;c;?\x07"}).size(), 1u);
    // The same scanner has just refused a read request. Neither that outcome nor its buffered
    // bytes may leak into this write, which is itself split after the second separator.
    EXPECT_EQ(scanAll(scanner, {"\x1b]52;c;", "aGk=\x07"}), (std::vector<Osc52Scanner::Event>{{Kind::write, "hi"}}));
}

TEST(Osc52Scanner, CapDropsALongerWriteWhole)
{
    // The cap counts decoded bytes, not base64 characters: the first payload has 8 characters but
    // decodes to 6 bytes and passes, while the second decodes to 7 and is refused.
    Osc52Scanner scanner(6);
    // Exactly at the cap: 6 bytes.
    EXPECT_EQ(scanAll(scanner, {"\x1b]52;c;YWJjZGVm\x07"}),
              (std::vector<Osc52Scanner::Event>{{Kind::write, "abcdef"}}));
    // One byte over the cap.
    EXPECT_EQ(scanAll(scanner, {"\x1b]52;c;YWJjZGVmZw==\x07"}),
              (std::vector<Osc52Scanner::Event>{{Kind::tooLarge, ""}}));
    // Far over: buffering stops, the whole sequence is dropped, and the next one works again.
    std::string huge(200000, 'Q');
    // The two chunks hold 400000 valid base64 characters, so size is the only reason to refuse
    // them. One event comes out for the whole sequence, not one for each chunk.
    EXPECT_EQ(scanAll(scanner, {"\x1b]52;c;", huge, huge, "\x07"}),
              (std::vector<Osc52Scanner::Event>{{Kind::tooLarge, ""}}));
    EXPECT_EQ(scanAll(scanner, {"\x1b]52;c;aGk=\x07"}), (std::vector<Osc52Scanner::Event>{{Kind::write, "hi"}}));
}

TEST(Osc52Scanner, DropsOnlyBellsThatRing)
{
    // The input and what must remain of it once the ringing bells are taken out.
    struct BellRow {
        std::string in;
        std::string out;
    };
    // A BEL that ends an OSC string has to stay, or the terminal would go on reading the string.
    // The literals are split after \x07 where a hex digit follows, because "\x07b" would be read
    // as a single escape.
    const std::vector<BellRow> rows = {
        {"a\x07"
         "b",
         "ab"},
        {"\x07\x07\x07", ""},
        {"\x1b]0;title\x07"
         "x\x07",
         "\x1b]0;title\x07"
         "x"},
        {"\x1b]52;c;?\x07", "\x1b]52;c;?\x07"},
        {"\x1b[31m\x07", "\x1b[31m"},
    };
    for (const auto& row : rows) {
        Osc52Scanner scanner;
        Bytes out;
        scanner.scan(view(row.in), &out);
        EXPECT_EQ(std::string(out.begin(), out.end()), row.out) << row.in;
    }
}

TEST(Osc52Scanner, Base64AndUtf8Helpers)
{
    std::string out;
    EXPECT_TRUE(Osc52Scanner::decodeBase64("", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(Osc52Scanner::decodeBase64("TWFu", out));
    EXPECT_EQ(out, "Man");
    // Four characters give three bytes. A fifth one alone carries only 6 bits, too few for another
    // byte.
    EXPECT_FALSE(Osc52Scanner::decodeBase64("TWFuA", out)); // one stray character
    // Padding may stand only at the end, so data after a '=' is refused, both inside a group and
    // after a finished one.
    EXPECT_FALSE(Osc52Scanner::decodeBase64("TW=u", out));
    EXPECT_FALSE(Osc52Scanner::decodeBase64("TWE=x", out));

    EXPECT_TRUE(Osc52Scanner::isValidUtf8("plain"));
    EXPECT_TRUE(Osc52Scanner::isValidUtf8("\xf0\x9f\x98\x80"));
    EXPECT_FALSE(Osc52Scanner::isValidUtf8("\xff"));
    // These two bytes would decode to '/', which must be written as one byte.
    EXPECT_FALSE(Osc52Scanner::isValidUtf8("\xc0\xaf")); // overlong
    EXPECT_FALSE(Osc52Scanner::isValidUtf8("\xed\xa0\x80")); // surrogate
    // 0xE2 announces three bytes, but only two are there.
    EXPECT_FALSE(Osc52Scanner::isValidUtf8("\xe2\x82")); // cut short
}

} // namespace
} // namespace corvalune::app
