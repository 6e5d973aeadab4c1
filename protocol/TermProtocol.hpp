#pragma once
// The one message protocol between the app, the daemon and phones.
//
// Bump `version` when any of these change: the frame layout, a kind's byte or meaning, a record's keys.
// Retired kind bytes stay reserved and are never given a new meaning.

#include "protocol/Uuid.hpp"

#include <array>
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
    // The app took this many more bytes of a tab's output off its own buffer (to its view).
    taken = 19,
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

// Who sends a kind. The daemon answers requests; it drops a phone's app-only kinds.
enum class Sender : std::uint8_t { app, phone, appOrPhone, daemon };

// One row per kind: its payload, its sender and what answers it (for daemon messages: what they answer,
// or when they are sent unasked). Records are the structs of Records.hpp, encoded as JSON.
struct Message {
    Kind kind;
    std::string_view name;
    std::string_view payload;
    Sender sender;
    std::string_view reply;
};

inline constexpr std::array<Message, 34> messages{{
    // clang-format off
    {Kind::hello,          "hello",          "Hello",                    Sender::appOrPhone, "welcome; the app also gets remoteStatus"},
    {Kind::create,         "create",         "CreateRequest",            Sender::appOrPhone, "app: sessions to the other peers; phone: openTab to the app, or exited when refused"},
    {Kind::attach,         "attach",         "Size, or none",            Sender::appOrPhone, "output (the replay), replayDone, info, agentState, sizeOwner; exited for an unknown tab"},
    {Kind::input,          "input",          "raw bytes",                Sender::appOrPhone, "none; typed bytes make the sender the size owner (sizeOwner)"},
    {Kind::resize,         "resize",         "Size",                     Sender::appOrPhone, "sizeOwner when the owner's size changes the tab"},
    {Kind::close,          "close",          "none",                     Sender::appOrPhone, "exited once the shell is gone"},
    {Kind::list,           "list",           "none",                     Sender::appOrPhone, "sessions"},
    {Kind::closeAll,       "closeAll",       "none",                     Sender::app,        "none; the daemon ends every tab and exits"},
    {Kind::seen,           "seen",           "none",                     Sender::appOrPhone, "agentState (idle) when the tab was done"},
    {Kind::remoteConfig,   "remoteConfig",   "RemoteConfig",             Sender::app,        "remoteStatus"},
    {Kind::pairDecision,   "pairDecision",   "PairDecision",             Sender::app,        "pairResult to the phone, remoteStatus"},
    {Kind::revoke,         "revoke",         "Revoke",                   Sender::app,        "remoteStatus; the phone is disconnected"},
    {Kind::auth,           "auth",           "Auth",                     Sender::phone,      "pairResult; an unknown token is disconnected"},
    {Kind::pairRequest,    "pairRequest",    "PairRequest",              Sender::phone,      "pairCommit, or pairResult with a reason"},
    {Kind::focus,          "focus",          "Size, or none",            Sender::appOrPhone, "sizeOwner; the sender owns the tab's size"},
    {Kind::pairNonce,      "pairNonce",      "PairNonce",                Sender::phone,      "pairReveal, and pairPrompt to the app"},
    {Kind::tailnetSignOut, "tailnetSignOut", "none",                     Sender::app,        "remoteStatus once the tailnet bridge reports"},
    {Kind::ticket,         "ticket",         "the admitted ticket",      Sender::app,        "none; any other first frame closes the connection"},
    {Kind::taken,          "taken",          "Taken",                    Sender::app,        "none; while keys are typed in another tab, what the app holds counts as unread output"},
    {Kind::welcome,        "welcome",        "Welcome",                  Sender::daemon,     "answers hello"},
    {Kind::sessions,       "sessions",       "list of SessionInfo",      Sender::daemon,     "answers list; sent to the other peers when the app creates a tab"},
    {Kind::output,         "output",         "raw bytes",                Sender::daemon,     "the tab's output, to peers attached to it"},
    {Kind::exited,         "exited",         "Exit",                     Sender::daemon,     "a tab ended; answers attach to an unknown tab and a refused phone create"},
    {Kind::info,           "info",           "ProcessInfo",              Sender::daemon,     "after attach, and when the foreground process changes"},
    {Kind::replayDone,     "replayDone",     "none",                     Sender::daemon,     "ends the replay that answers attach"},
    {Kind::agentState,     "agentState",     "AgentWire",                Sender::daemon,     "after attach, and when the agent state changes"},
    {Kind::pairPrompt,     "pairPrompt",     "PairPrompt",               Sender::daemon,     "to the app: a phone waits; the app answers pairDecision"},
    {Kind::pairResult,     "pairResult",     "PairResult",               Sender::daemon,     "to a phone: answers auth, pairRequest, pairNonce, or the owner's decision"},
    {Kind::remoteStatus,   "remoteStatus",   "RemoteStatus",             Sender::daemon,     "to the app: after hello, and when phones or the listener change"},
    {Kind::openTab,        "openTab",        "none",                     Sender::daemon,     "to the app: a phone asked for a tab; the app answers create"},
    {Kind::sizeOwner,      "sizeOwner",      "SizeOwner",                Sender::daemon,     "after attach, and when the size or its owner changes"},
    {Kind::pairCommit,     "pairCommit",     "PairCommit",               Sender::daemon,     "to a phone: answers pairRequest; the phone answers pairNonce"},
    {Kind::pairReveal,     "pairReveal",     "PairNonce",                Sender::daemon,     "to a phone: answers pairNonce"},
    {Kind::admitted,       "admitted",       "a fresh 16-byte ticket",   Sender::daemon,     "to a local client on connecting; its first frame is the ticket"},
    // clang-format on
}};

// The row of `kind`; nullptr for a byte no kind has.
constexpr const Message* message(Kind kind)
{
    for (const auto& row : messages) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

// True for every enumerator of Kind. The switch has no default so that a kind added without a case fails to
// compile; a kind with a case but without a row in `messages` fails the static_assert in TermProtocol.cpp.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool isEnumerator(Kind kind)
{
    switch (kind) {
    case Kind::hello:
    case Kind::create:
    case Kind::attach:
    case Kind::input:
    case Kind::resize:
    case Kind::close:
    case Kind::list:
    case Kind::closeAll:
    case Kind::seen:
    case Kind::remoteConfig:
    case Kind::pairDecision:
    case Kind::revoke:
    case Kind::auth:
    case Kind::pairRequest:
    case Kind::focus:
    case Kind::pairNonce:
    case Kind::tailnetSignOut:
    case Kind::ticket:
    case Kind::taken:
    case Kind::welcome:
    case Kind::sessions:
    case Kind::output:
    case Kind::exited:
    case Kind::info:
    case Kind::replayDone:
    case Kind::agentState:
    case Kind::pairPrompt:
    case Kind::pairResult:
    case Kind::remoteStatus:
    case Kind::openTab:
    case Kind::sizeOwner:
    case Kind::pairCommit:
    case Kind::pairReveal:
    case Kind::admitted: return true;
    }
    return false;
}
#pragma GCC diagnostic pop

bool isKnownKind(std::uint8_t byte);
std::string_view kindName(Kind kind);

// The length of the ticket an `admitted` frame carries and a `ticket` frame echoes.
inline constexpr std::size_t ticketLength = 16;

// The identifier of frames that concern no tab: all zero.
inline constexpr Uuid noSession{};

// Kinds only the app may send (Sender::app); the daemon ignores them from phones.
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
