#pragma once
// The JSON payload records of the protocol. Keys are the field names exactly; absent optionals are left out;
// dates are seconds since 1970 with a fraction; identifiers are upper-case UUID text.

#include "protocol/Json.hpp"
#include "protocol/TermProtocol.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::TermProtocol {

using Json = json::Json;
// Seconds since 1970-01-01 00:00:00 UTC.
using Date = double;
Date now();

#define CORVALUNE_RECORD(Type)                                                                                         \
    Json toJson() const;                                                                                               \
    static std::optional<Type> fromJson(const Json&);                                                                  \
    friend bool operator==(const Type&, const Type&) = default;

struct Hello {
    std::int64_t version = TermProtocol::version;
    CORVALUNE_RECORD(Hello)
};

struct Welcome {
    std::int64_t version = TermProtocol::version;
    std::int32_t pid = 0;
    CORVALUNE_RECORD(Welcome)
};

struct Size {
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    CORVALUNE_RECORD(Size)
};

struct CreateRequest {
    std::string executable;
    std::string argv0;
    std::vector<std::string> environment;
    std::string directory;
    Size size;
    CORVALUNE_RECORD(CreateRequest)
};

struct AgentWire {
    std::string state = "none"; // "none", "idle", "working", "done", "needsYou"
    std::optional<std::string> message;
    CORVALUNE_RECORD(AgentWire)
};

struct SessionInfo {
    Uuid id;
    Date created = 0;
    std::int32_t shellPid = 0;
    std::int32_t foregroundPid = 0;
    Size size;
    std::optional<std::string> program;
    std::optional<std::string> directory;
    std::optional<AgentWire> agent;
    std::optional<std::string> title;
    CORVALUNE_RECORD(SessionInfo)
};

struct ProcessInfo {
    std::int32_t foregroundPid = 0;
    std::optional<std::string> program;
    std::optional<std::string> directory;
    std::optional<std::string> title;
    CORVALUNE_RECORD(ProcessInfo)
};

struct Exit {
    std::optional<std::int32_t> code;
    CORVALUNE_RECORD(Exit)
};

struct RemoteConfig {
    bool enabled = false;
    std::optional<bool> pairing;
    std::optional<bool> anywhere;
    CORVALUNE_RECORD(RemoteConfig)
};

struct TailnetStatus {
    // Every key of the record, in the order the tailnet bridge writes its status line.
    static constexpr std::array<const char*, 6> keys{"state", "authURL", "ip", "dns", "account", "error"};

    std::string state;
    std::optional<std::string> authURL;
    std::optional<std::string> ip;
    std::optional<std::string> dns;
    std::optional<std::string> account;
    std::optional<std::string> error;
    CORVALUNE_RECORD(TailnetStatus)
};

struct PairedPhone {
    Uuid id;
    std::string name;
    Date paired = 0;
    std::optional<Date> lastSeen;
    bool connected = false;
    CORVALUNE_RECORD(PairedPhone)
};

struct RemoteStatus {
    bool listening = false;
    std::optional<std::int64_t> port;
    std::string macName;
    std::vector<PairedPhone> phones;
    std::optional<std::string> error;
    std::optional<std::int64_t> pairingSecondsLeft;
    std::optional<TailnetStatus> tailnet;
    CORVALUNE_RECORD(RemoteStatus)
};

struct PairRequest {
    std::optional<std::string> nonce;
    std::string phoneName;
    CORVALUNE_RECORD(PairRequest)
};

struct PairNonce {
    std::string nonce;
    CORVALUNE_RECORD(PairNonce)
};

struct PairCommit {
    std::string commit;
    CORVALUNE_RECORD(PairCommit)
};

struct PairPrompt {
    Uuid requestId;
    std::string phoneName;
    std::string code;
    CORVALUNE_RECORD(PairPrompt)
};

struct PairDecision {
    Uuid requestId;
    bool allow = false;
    CORVALUNE_RECORD(PairDecision)
};

struct PairResult {
    std::optional<std::string> token;
    std::optional<Uuid> phoneId;
    std::optional<std::string> reason;
    std::optional<std::string> tailnet;
    CORVALUNE_RECORD(PairResult)
};

struct Auth {
    std::string token;
    CORVALUNE_RECORD(Auth)
};

struct Revoke {
    Uuid phoneId;
    CORVALUNE_RECORD(Revoke)
};

struct SizeOwner {
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    bool yours = false;
    CORVALUNE_RECORD(SizeOwner)
};

// Bytes of one tab's output the app took off its buffer since its last `taken`.
struct Taken {
    std::int64_t bytes = 0;
    CORVALUNE_RECORD(Taken)
};

#undef CORVALUNE_RECORD

// The shared encoder: compact JSON bytes of a record (or of a list of records, for `sessions`).
template <class T>
Bytes encode(const T& record)
{
    return json::dumpBytes(json::put(record));
}

// The shared decoder: nothing when the bytes are not JSON or the record does not fit.
template <class T>
std::optional<T> decode(ByteView bytes)
{
    auto value = json::parse(bytes);
    if (!value) return std::nullopt;
    T out{};
    if (!json::get(*value, out)) return std::nullopt;
    return out;
}

// A frame whose payload is the encoded record.
template <class T>
Frame makeFrame(Kind kind, Uuid session, const T& record)
{
    return Frame(kind, session, encode(record));
}

} // namespace corvalune::TermProtocol
