// Frames on the wire: exact bytes, the reader's cutting rules, and the poisoned stream.
#include "protocol/Records.hpp"
#include "protocol/TermProtocol.hpp"

#include <gtest/gtest.h>

using namespace corvalune;
using namespace corvalune::TermProtocol;

namespace {

// Checks frames in both directions: Frame objects against written-out bytes, and bytes cut into
// pieces against what FrameReader returns. On the wire a frame is a four-byte length with the
// highest byte first, then a kind byte, sixteen identifier bytes and the payload. The helpers
// build such bytes without Frame's own encoder, so the reader can also be fed lengths and kinds
// that are not valid. A reader keeps unfinished bytes between appends, and next is called until it
// has nothing more to give.
Bytes lengthPrefix(std::uint32_t length)
{
    return {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes rawFrame(std::uint8_t kind, Bytes payload, std::uint8_t idByte = 0)
{
    // The 17 is the kind byte plus the identifier; the length does not count its own four bytes.
    // For "abc" it says 20, and the whole frame takes 24.
    Bytes out = lengthPrefix(static_cast<std::uint32_t>(17 + payload.size()));
    out.push_back(kind);
    out.insert(out.end(), 16, idByte);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace

TEST(Frame, HelloFrameBytesAreExact)
{
    Frame hello = makeFrame(Kind::hello, noSession, Hello{});
    // 0x1e is 30: 17 bytes of kind and identifier plus the 13 characters of the JSON text.
    Bytes expected = {0x00, 0x00, 0x00, 0x1e, 0x01};
    expected.insert(expected.end(), 16, 0);
    auto text = bytesOf(R"({"version":3})");
    expected.insert(expected.end(), text.begin(), text.end());
    ASSERT_EQ(hello.encoded(), expected);
    // The body is the encoded frame without its length, the form fromBody takes.
    EXPECT_EQ(hello.body(), Bytes(expected.begin() + 4, expected.end()));
}

// The identifier's 16 bytes follow the hex digits of its text from left to right.
TEST(Frame, MoreFrameBytesAreExact)
{
    struct Row {
        const char* name;
        Frame frame;
        Bytes expected;
    };
    const Bytes noId(16, 0x00);
    const Bytes ordered = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const Bytes mixed = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71,
                         0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9};
    // The lengths follow from the payloads: 0x11 is 17 for a frame without one, 0x15 is 21 for the
    // four bytes of input.
    const std::vector<Row> rows = {
        {"list", Frame(Kind::list, noSession), concat({{0x00, 0x00, 0x00, 0x11, 0x07}, noId})},
        {"attach", Frame(Kind::attach, *Uuid::parse("00112233-4455-6677-8899-AABBCCDDEEFF")),
         concat({{0x00, 0x00, 0x00, 0x11, 0x03}, ordered})},
        {"input from lower-case text",
         Frame(Kind::input, *Uuid::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"), Bytes{0x03, 'l', 's', '\r'}),
         concat({{0x00, 0x00, 0x00, 0x15, 0x04}, mixed, {0x03, 'l', 's', '\r'}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.frame.encoded(), row.expected);
        // The same bytes go back through a reader, so each row pins decoding as well as encoding.
        FrameReader reader;
        reader.append(row.expected);
        auto back = reader.next();
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, row.frame);
    }
    // Identifiers print in upper case whatever the case they were parsed from.
    EXPECT_EQ(Frame::fromBody(concat({{0x03}, mixed}))->session.string(), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
}

TEST(Frame, BodyRoundTripsForEveryKnownKind)
{
    auto id = *Uuid::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    int known = 0;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte) {
        if (!isKnownKind(static_cast<std::uint8_t>(byte))) continue;
        ++known;
        Frame f(static_cast<Kind>(byte), id, bytesOf("payload"));
        auto back = Frame::fromBody(f.body());
        ASSERT_TRUE(back) << byte;
        EXPECT_EQ(*back, f);
    }
    // The count is pinned, so adding or removing a kind means changing this number too.
    EXPECT_EQ(known, 34);
}

TEST(Frame, FromBodyLengthsAndUnknownKinds)
{
    Bytes sixteen(16, 0);
    // The kind is a known one, so only the length, one byte short of kind and identifier, can be
    // the reason for the refusal.
    sixteen[0] = 1;
    EXPECT_FALSE(Frame::fromBody(sixteen));
    Bytes seventeen(17, 0);
    seventeen[0] = 7;
    auto f = Frame::fromBody(seventeen);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, Kind::list);
    EXPECT_TRUE(f->payload.empty());
    for (std::uint8_t kind : {0, 20, 100, 116, 255}) {
        // Twenty bytes are long enough for a body, which leaves the kind as the only ground for
        // refusing it.
        Bytes body(20, 0);
        body[0] = kind;
        EXPECT_FALSE(Frame::fromBody(body)) << int(kind);
    }
}

TEST(Frame, WritersNeverExceedTheLimitAndChunkRawBytes)
{
    Frame tooBig(Kind::output, noSession, Bytes(maxPayloadLength + 1, 'x'));
    EXPECT_FALSE(tooBig.encoded());
    Bytes out = {9};
    // A refused frame must leave the buffer as it was, since part of a frame would shift
    // everything written after it.
    EXPECT_FALSE(tooBig.appendEncoded(out));
    EXPECT_EQ(out, Bytes{9});

    // Two full chunks and five bytes over make three frames, the last with a payload of 5.
    Bytes data(rawChunkLength * 2 + 5, 'y');
    auto frames = Frame::chunked(Kind::input, noSession, data);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].payload.size(), rawChunkLength);
    EXPECT_EQ(frames[2].payload.size(), 5u);
    // Empty data still gives one frame, with an empty payload, and not an empty list.
    EXPECT_EQ(Frame::chunked(Kind::input, noSession, {}).size(), 1u);
}

TEST(FrameReader, PartialFramesWaitForTheRest)
{
    Bytes frame = rawFrame(7, bytesOf("abc"));
    FrameReader reader;
    // Three bytes do not even complete the length, so the reader keeps them and waits without
    // failing.
    reader.append(Bytes(frame.begin(), frame.begin() + 3));
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.buffered(), 3u);
    reader.append(Bytes(frame.begin() + 3, frame.end()));
    auto f = reader.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payloadText(), "abc");
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.failed());
}

TEST(FrameReader, TwoFramesAndAHalf)
{
    Bytes a = rawFrame(4, bytesOf("one"), 1);
    Bytes b = rawFrame(4, bytesOf("two"), 2);
    Bytes c = rawFrame(4, bytesOf("three"), 3);
    FrameReader reader;
    // The ten bytes of c end inside its identifier: four of length, one of kind and five of the
    // identifier. The check of session.bytes[0] at the end shows that this part survived the wait.
    reader.append(concat({a, b, Bytes(c.begin(), c.begin() + 10)}));
    EXPECT_EQ(reader.next()->payloadText(), "one");
    EXPECT_EQ(reader.next()->payloadText(), "two");
    EXPECT_FALSE(reader.next());
    reader.append(Bytes(c.begin() + 10, c.end()));
    auto third = reader.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->payloadText(), "three");
    EXPECT_EQ(third->session.bytes[0], 3);
}

TEST(FrameReader, LengthBounds)
{
    struct Row {
        std::uint32_t length;
        bool fails;
    };
    // Lengths from 17 to 16777216 are accepted, both ends included. The length is judged as soon
    // as it can be read: five bytes are enough to fail the reader. next returns nothing in every
    // row, so only failed tells waiting from a broken stream.
    for (Row row : {Row{0, true}, Row{16, true}, Row{17, false}, Row{16777216, false}, Row{16777217, true},
                    Row{0xFFFFFFFF, true}}) {
        FrameReader reader;
        Bytes head = lengthPrefix(row.length);
        head.push_back(1);
        reader.append(head);
        EXPECT_FALSE(reader.next());
        EXPECT_EQ(reader.failed(), row.fails) << row.length;
    }
}

TEST(FrameReader, LargestFrameIsAcceptedOnceComplete)
{
    FrameReader reader;
    // The payload is 17 short of the limit, which puts the length exactly on it. With one byte
    // held back the frame must not come out yet.
    Bytes frame = rawFrame(103, Bytes(16777216 - 17, 'z'));
    reader.append(Bytes(frame.begin(), frame.end() - 1));
    EXPECT_FALSE(reader.next());
    reader.append(Bytes(frame.end() - 1, frame.end()));
    auto f = reader.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payload.size(), 16777216u - 17);
}

TEST(FrameReader, UnknownKindsAreSkipped)
{
    FrameReader reader;
    reader.append(concat({rawFrame(0, {}), rawFrame(20, {}), rawFrame(100, bytesOf("x")), rawFrame(116, {}),
                          rawFrame(9, bytesOf("ok"))}));
    // One call passes over the four unknown frames, using their lengths, and returns the first
    // known one.
    auto f = reader.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, Kind::seen);
    EXPECT_FALSE(reader.next());

    FrameReader onlyUnknown;
    onlyUnknown.append(concat({rawFrame(0, {}), rawFrame(200, {})}));
    EXPECT_FALSE(onlyUnknown.next());
    // Skipped frames are consumed, or a stream of unknown kinds would pile up in the buffer.
    EXPECT_EQ(onlyUnknown.buffered(), 0u);
    EXPECT_FALSE(onlyUnknown.failed());
}

TEST(FrameReader, FailureIsForever)
{
    FrameReader reader;
    // A length of 3 is below 17, and with the boundary lost the reader does not search for the
    // valid frame that follows. A good frame appended later is not read either.
    reader.append(concat({lengthPrefix(3), rawFrame(7, {})}));
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.failed());
    reader.append(rawFrame(7, {}));
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.failed());
}

TEST(FrameReader, ByteByByteFeedingYieldsTheSameFrames)
{
    Bytes stream = concat({rawFrame(1, bytesOf("{}")), rawFrame(103, Bytes(300, 'q')), rawFrame(106, {})});
    FrameReader reader;
    std::vector<Kind> kinds;
    for (auto byte : stream) {
        // Each byte is followed by a full drain, so a frame comes out on its last byte and the
        // reader meets a cut at every position.
        reader.append(&byte, 1);
        while (auto f = reader.next()) kinds.push_back(f->kind);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::hello, Kind::output, Kind::replayDone}));
}

TEST(Protocol, ConstantsAndNames)
{
    EXPECT_EQ(socketName(), "termd-v3.sock");
    EXPECT_EQ(agentSocketName(), "agent-v3.sock");
    EXPECT_EQ(noSession.string(), "00000000-0000-0000-0000-000000000000");
    for (Kind k : {Kind::closeAll, Kind::remoteConfig, Kind::pairDecision, Kind::revoke, Kind::tailnetSignOut,
                   Kind::ticket, Kind::taken}) {
        EXPECT_TRUE(isAppOnly(k));
    }
    for (Kind k : {Kind::hello, Kind::create, Kind::input, Kind::auth, Kind::focus, Kind::list}) {
        EXPECT_FALSE(isAppOnly(k));
    }
}
