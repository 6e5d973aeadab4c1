/*
 * Turns protocol messages into bytes and back, and classifies terminal input and typed pairing
 * codes. A Frame leaves as a bare body or behind a four-byte length; FrameReader reverses the
 * second form, collecting stream pieces in append and cutting whole frames in next. Both decoding
 * paths accept a kind byte only if the messages table has a row for it, and that table is checked
 * at compile time. Callers drain next until it returns nothing, then ask failed whether the stream
 * is dead or just incomplete.
 */
#include "protocol/TermProtocol.hpp"

#include <algorithm>
#include <cstring>

namespace corvalune::TermProtocol {

namespace {

// Walks all 256 byte values, so it catches a missing row, a repeated row and a row whose kind
// isEnumerator does not list.
constexpr bool tableIsComplete()
{
    // An int counter, because a std::uint8_t would wrap from 255 to 0 and never end the loop.
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const auto kind = static_cast<Kind>(byte);
        int rows = 0;
        for (const auto& row : messages) rows += row.kind == kind ? 1 : 0;
        if (rows != (isEnumerator(kind) ? 1 : 0)) return false;
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        for (std::size_t j = i + 1; j < messages.size(); ++j) {
            if (messages[i].name == messages[j].name) return false;
        }
    }
    return true;
}
static_assert(tableIsComplete(), "every Kind needs exactly one row in TermProtocol::messages");

// One slot per byte value, so every std::uint8_t is a valid index.
constexpr std::array<bool, 256> knownBytes = [] {
    std::array<bool, 256> known{};
    for (const auto& row : messages) known[static_cast<std::uint8_t>(row.kind)] = true;
    return known;
}();

} // namespace

bool isKnownKind(std::uint8_t byte) { return knownBytes[byte]; }

std::string_view kindName(Kind kind)
{
    const Message* row = message(kind);
    return row ? row->name : "unknown";
}

bool isAppOnly(Kind kind)
{
    const Message* row = message(kind);
    return row && row->sender == Sender::app;
}

Bytes Frame::body() const
{
    Bytes out;
    out.reserve(headerSize + payload.size());
    out.push_back(static_cast<std::uint8_t>(kind));
    out.insert(out.end(), session.bytes.begin(), session.bytes.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void Frame::appendHeader(Bytes& out, Kind kind, const Uuid& session, std::size_t payloadLength)
{
    // The length leaves out its own four bytes: a 3-byte payload gives 20, written 00 00 00 14, in
    // a frame of 24 bytes. The cast keeps the value only while the caller stays within
    // maxPayloadLength.
    const auto length = static_cast<std::uint32_t>(headerSize + payloadLength);
    const std::size_t at = out.size();
    out.resize(at + lengthSize + headerSize);
    // Taken after the resize, which may move the buffer.
    std::uint8_t* p = out.data() + at;
    p[0] = static_cast<std::uint8_t>(length >> 24);
    p[1] = static_cast<std::uint8_t>(length >> 16);
    p[2] = static_cast<std::uint8_t>(length >> 8);
    p[3] = static_cast<std::uint8_t>(length);
    p[4] = static_cast<std::uint8_t>(kind);
    std::memcpy(p + 5, session.bytes.data(), session.bytes.size());
}

bool Frame::appendEncoded(Bytes& out) const
{
    if (payload.size() > maxPayloadLength) return false;
    appendHeader(out, kind, session, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

std::optional<Bytes> Frame::encoded() const
{
    if (payload.size() > maxPayloadLength) return std::nullopt;
    Bytes out;
    out.reserve(lengthSize + headerSize + payload.size());
    appendEncoded(out);
    return out;
}

std::optional<Frame> Frame::fromBody(ByteView body)
{
    if (body.size() < headerSize) return std::nullopt;
    if (!isKnownKind(body[0])) return std::nullopt;
    Frame frame;
    frame.kind = static_cast<Kind>(body[0]);
    frame.session = Uuid::fromBytes(body.data() + 1);
    frame.payload.assign(body.begin() + headerSize, body.end());
    return frame;
}

std::vector<Frame> Frame::chunked(Kind kind, Uuid session, ByteView data)
{
    std::vector<Frame> frames;
    if (data.empty()) {
        frames.emplace_back(kind, session);
        return frames;
    }
    // Rounds up: 2.5 MiB gives three frames, of 1, 1 and 0.5 MiB.
    frames.reserve((data.size() + rawChunkLength - 1) / rawChunkLength);
    for (std::size_t at = 0; at < data.size(); at += rawChunkLength) {
        const std::size_t n = std::min(rawChunkLength, data.size() - at);
        frames.emplace_back(kind, session, Bytes(data.begin() + at, data.begin() + at + n));
    }
    return frames;
}

void FrameReader::append(ByteView data)
{
    if (failed_) return;
    // Drop what was already cut before growing, so the buffer never holds more than one partial frame's worth.
    if (start_ > 0 && (start_ == buffer_.size() || start_ >= buffer_.size() / 2)) {
        // Waiting until half is consumed means an erase never moves more bytes than it drops: with
        // 100 buffered and 60 cut, 40 move; with 40 cut, nothing moves yet.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data.begin(), data.end());
}

std::optional<Frame> FrameReader::next()
{
    while (!failed_) {
        const std::size_t available = buffer_.size() - start_;
        if (available < lengthSize) return std::nullopt;
        const std::uint8_t* p = buffer_.data() + start_;
        const std::uint32_t length =
            std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
        // Tested before waiting for the body, so a bad length fails at once. The lower bound also
        // guarantees that the kind and identifier bytes read below exist.
        if (length < headerSize || length > maxBodyLength) {
            failed_ = true;
            buffer_.clear();
            buffer_.shrink_to_fit();
            start_ = 0;
            return std::nullopt;
        }
        if (available < lengthSize + length) return std::nullopt;
        const std::uint8_t kindByte = p[4];
        const std::uint8_t* payload = p + lengthSize + headerSize;
        const std::size_t payloadLength = length - headerSize;
        // Steps past the frame before the kind is checked, so an unknown kind is skipped and the
        // loop tries the next frame. p and payload stay valid because buffer_ is not changed until
        // the payload is copied.
        start_ += lengthSize + length;
        if (!isKnownKind(kindByte)) continue;
        Frame frame;
        frame.kind = static_cast<Kind>(kindByte);
        frame.session = Uuid::fromBytes(p + 5);
        frame.payload.assign(payload, payload + payloadLength);
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        return frame;
    }
    return std::nullopt;
}

namespace {

// Final bytes that xterm-style terminals use for keys and mouse events, such as A to D for the
// arrows. isTyped skips a sequence with another final byte as a reply.
bool isKeyFinal(std::uint8_t byte)
{
    switch (byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'H':
    case 'M':
    case 'Z':
    case 'm':
    case '~': return true;
    default: return false;
    }
}

} // namespace

// Skips complete replies one after another and returns false only if they use up the whole input,
// or if it is empty. ESC [ 6 ; 1 R ends in R, so all six bytes are skipped and the result is
// false; ESC [ A is a key and gives true. Plain bytes, other escapes and sequences cut off by the
// end of the data count as typed.
bool isTyped(ByteView data)
{
    std::size_t i = 0;
    const std::size_t n = data.size();
    while (true) {
        if (i >= n) return false;
        if (data[i] != 0x1B) return true;
        if (i + 1 >= n) return true;
        const std::uint8_t next = data[i + 1];
        if (next == 'P' || next == ']' || next == '_') {
            if (i + 2 >= n) return true;
            std::size_t j = i + 2;
            bool ended = false;
            for (; j < n; ++j) {
                if (data[j] == 0x07) {
                    i = j + 1;
                    ended = true;
                    break;
                }
                if (data[j] == 0x1B && j + 1 < n && data[j + 1] == '\\') {
                    i = j + 2;
                    ended = true;
                    break;
                }
            }
            if (!ended) return true;
            continue;
        }
        if (next == '[') {
            if (i + 2 >= n) return true;
            std::size_t j = i + 2;
            while (j < n && (data[j] & 0xE0) == 0x20) ++j;
            if (j >= n) return true;
            if (isKeyFinal(data[j])) return true;
            i = j + 1;
            continue;
        }
        return true;
    }
}

bool pairingCodeMatches(std::string_view typed, std::string_view expected)
{
    // Without this test, typed text holding no digits would equal an empty expected code.
    if (expected.empty()) return false;
    // UTF-8 never uses bytes below 0x80 inside a longer sequence, so keeping the ASCII digit bytes keeps
    // exactly the code points "0" to "9".
    std::string digits;
    for (char c : typed)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits == expected;
}

std::string socketName() { return "termd-v" + std::to_string(version) + ".sock"; }

std::string agentSocketName() { return "agent-v" + std::to_string(version) + ".sock"; }

} // namespace corvalune::TermProtocol
