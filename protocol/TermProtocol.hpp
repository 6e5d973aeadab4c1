#pragma once
// The one message protocol between the app, the daemon and phones.
//
// Bump `version` when any of these change: the frame layout, a kind's byte or meaning, a record's keys.
// Retired kind bytes stay reserved and are never given a new meaning.

#include "protocol/Uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

namespace TermProtocol {

inline constexpr int version = 3;

// Body = kind byte + 16 identifier bytes + payload. The stream form puts a 4-byte big-endian length first.
inline constexpr std::size_t headerSize = 17;
inline constexpr std::size_t lengthSize = 4;
inline constexpr std::uint32_t maxBodyLength = 16u * 1024u * 1024u;
inline constexpr std::size_t maxPayloadLength = maxBodyLength - headerSize;
// Raw terminal bytes larger than this are sent as several frames.
inline constexpr std::size_t rawChunkLength = 1024u * 1024u;

enum class Kind : std::uint8_t {
    // Requests, toward the daemon.
    hello = 1,
    create = 2,
    attach = 3,
    input = 4,
    resize = 5,
    close = 6,
    list = 7,
    closeAll = 8,
    seen = 9,
    remoteConfig = 10,
    pairDecision = 11,
    revoke = 12,
    auth = 13,
    pairRequest = 14,
    focus = 15,
    pairNonce = 16,
    tailnetSignOut = 17,
    // The app's first frame on the local socket: the admission ticket it was sent, echoed.
    ticket = 18,
    // Daemon messages.
    welcome = 101,
    sessions = 102,
    output = 103,
    exited = 104,
    info = 105,
    replayDone = 106,
    agentState = 107,
    pairPrompt = 108,
    pairResult = 109,
    remoteStatus = 110,
    openTab = 111,
    sizeOwner = 112,
    pairCommit = 113,
    pairReveal = 114,
    // To a local client once it is admitted: a fresh ticket that its first frame must carry.
    admitted = 115,
};

bool isKnownKind(std::uint8_t byte);
std::string_view kindName(Kind kind);

// The length of the ticket an `admitted` frame carries and a `ticket` frame echoes.
inline constexpr std::size_t ticketLength = 16;

// The identifier of frames that concern no tab: all zero.
inline constexpr Uuid noSession{};

// Kinds only the app may send; the daemon ignores them from phones.
bool isAppOnly(Kind kind);

struct Frame {
    Kind kind = Kind::hello;
    Uuid session{};
    Bytes payload;

    Frame() = default;
    Frame(Kind kind, Uuid session, Bytes payload = {}) : kind(kind), session(session), payload(std::move(payload)) {}

    // Body form: one WebSocket binary message.
    Bytes body() const;
    // Stream form: length prefix + body. Nothing when the payload exceeds the 16 MiB frame limit;
    // raw bytes are split with `chunked` before that can happen.
    std::optional<Bytes> encoded() const;
    // Appends the stream form to `out`; false (and `out` untouched) when the frame is too long.
    bool appendEncoded(Bytes& out) const;
    // Appends the length prefix and header of a frame whose payload (at most maxPayloadLength bytes) the
    // caller appends next; lets a writer copy raw bytes straight into its queue.
    static void appendHeader(Bytes& out, Kind kind, const Uuid& session, std::size_t payloadLength);

    // Reads one body; nothing when shorter than 17 bytes or of an unknown kind.
    static std::optional<Frame> fromBody(ByteView body);
    // Frames of `kind` carrying `data` in pieces of at most `rawChunkLength` bytes (one empty frame for empty data).
    static std::vector<Frame> chunked(Kind kind, Uuid session, ByteView data);

    std::string payloadText() const { return std::string(payload.begin(), payload.end()); }

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Cuts a byte stream into frames. A length outside 17...16 MiB poisons the stream for good;
// frames of unknown kinds are skipped.
class FrameReader {
public:
    void append(ByteView data);
    void append(const std::uint8_t* data, std::size_t size) { append(ByteView(data, size)); }
    std::optional<Frame> next();
    bool failed() const { return failed_; }
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    Bytes buffer_;
    std::size_t start_ = 0; // bytes before start_ were already cut; compacted lazily
    bool failed_ = false;
};

// Whether input holds anything a person typed, rather than only replies a terminal emulator sends by itself.
bool isTyped(ByteView data);
inline bool isTyped(std::string_view text)
{
    return isTyped(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The six-digit code both sides derive from the certificate fingerprint and both nonces.
std::string pairingCode(ByteView fingerprint, ByteView phoneNonce, ByteView macNonce);

// Whether the code the owner typed is the one the phone shows: of the typed text only the ASCII digits
// count (spaces, dashes and digits of other scripts are dropped); an empty expected code never matches.
bool pairingCodeMatches(std::string_view typed, std::string_view expected);

// "termd-v3.sock" and "agent-v3.sock".
std::string socketName();
std::string agentSocketName();

// Helpers for raw text payloads.
inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline ByteView viewOf(std::string_view text)
{
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace TermProtocol
} // namespace corvalune
