/*
 * Turns the protocol's payload records into JSON objects and back. For each record, toJson()
 * writes the fields under their key names, and fromJson() reads the same keys into a default-made
 * record, then returns it only if the reader's closing ok() holds. A failure gives nullopt, never
 * a partly filled record. Required and optional reads follow the struct: an std::optional member
 * is read as optional, the others as required. The key strings are repeated in both directions, so
 * a renamed or new field must be changed in both, or it no longer survives the round trip.
 */
#include "protocol/Records.hpp"

#include <chrono>

namespace corvalune::TermProtocol {

using json::ObjectReader;
using json::ObjectWriter;

Date now()
{
    using namespace std::chrono;
    // Converting to a double count of seconds keeps the fraction: 1500 ms after the epoch gives
    // 1.5. The system clock can be set back, so two results need not be in order.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Json Hello::toJson() const { return ObjectWriter().field("version", version).take(); }
std::optional<Hello> Hello::fromJson(const Json& j)
{
    // The record starts with this build's own version, but the key is required, so that default
    // does not stand in for a missing one. The version is returned as read; comparing it is up to
    // the caller.
    Hello r;
    if (!ObjectReader(j).required("version", r.version).ok()) return std::nullopt;
    return r;
}

Json Welcome::toJson() const { return ObjectWriter().field("version", version).field("pid", pid).take(); }
std::optional<Welcome> Welcome::fromJson(const Json& j)
{
    Welcome r;
    if (!ObjectReader(j).required("version", r.version).required("pid", r.pid).ok()) return std::nullopt;
    return r;
}

Json Size::toJson() const { return ObjectWriter().field("cols", cols).field("rows", rows).take(); }
std::optional<Size> Size::fromJson(const Json& j)
{
    // Also used as the nested `size` of CreateRequest and SessionInfo, so changing these keys
    // changes those payloads too.
    Size r;
    if (!ObjectReader(j).required("cols", r.cols).required("rows", r.rows).ok()) return std::nullopt;
    return r;
}

Json CreateRequest::toJson() const
{
    return ObjectWriter()
        .field("executable", executable)
        .field("argv0", argv0)
        .field("environment", environment)
        .field("directory", directory)
        .field("size", size)
        .take();
}
std::optional<CreateRequest> CreateRequest::fromJson(const Json& j)
{
    // The reader fills the record in place; when a key fails, the whole local record is dropped,
    // including the fields already read.
    CreateRequest r;
    if (!ObjectReader(j)
             .required("executable", r.executable)
             .required("argv0", r.argv0)
             .required("environment", r.environment)
             .required("directory", r.directory)
             .required("size", r.size)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json AgentWire::toJson() const { return ObjectWriter().field("state", state).field("message", message).take(); }
std::optional<AgentWire> AgentWire::fromJson(const Json& j)
{
    // The state must be present even though the struct has a default for it. It is kept as plain
    // text and not checked against the known names here.
    AgentWire r;
    if (!ObjectReader(j).required("state", r.state).optional("message", r.message).ok()) return std::nullopt;
    return r;
}

Json SessionInfo::toJson() const
{
    return ObjectWriter()
        .field("id", id)
        .field("created", created)
        .field("shellPid", shellPid)
        .field("foregroundPid", foregroundPid)
        .field("size", size)
        .field("program", program)
        .field("directory", directory)
        .field("agent", agent)
        .field("title", title)
        .take();
}
std::optional<SessionInfo> SessionInfo::fromJson(const Json& j)
{
    SessionInfo r;
    // The first five keys must be there. The last four may be missing, which leaves their members
    // empty, so callers test them before use.
    if (!ObjectReader(j)
             .required("id", r.id)
             .required("created", r.created)
             .required("shellPid", r.shellPid)
             .required("foregroundPid", r.foregroundPid)
             .required("size", r.size)
             .optional("program", r.program)
             .optional("directory", r.directory)
             .optional("agent", r.agent)
             .optional("title", r.title)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json ProcessInfo::toJson() const
{
    return ObjectWriter()
        .field("foregroundPid", foregroundPid)
        .field("program", program)
        .field("directory", directory)
        .field("title", title)
        .take();
}
std::optional<ProcessInfo> ProcessInfo::fromJson(const Json& j)
{
    // Shares its four keys, with the same types, with SessionInfo; keep the two alike when
    // changing one.
    ProcessInfo r;
    if (!ObjectReader(j)
             .required("foregroundPid", r.foregroundPid)
             .optional("program", r.program)
             .optional("directory", r.directory)
             .optional("title", r.title)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json Exit::toJson() const { return ObjectWriter().field("code", code).take(); }
std::optional<Exit> Exit::fromJson(const Json& j)
{
    // The sole field is optional, so an object without it still decodes. An empty code stays
    // distinct from 0.
    Exit r;
    if (!ObjectReader(j).optional("code", r.code).ok()) return std::nullopt;
    return r;
}

Json RemoteConfig::toJson() const
{
    return ObjectWriter().field("enabled", enabled).field("pairing", pairing).field("anywhere", anywhere).take();
}
std::optional<RemoteConfig> RemoteConfig::fromJson(const Json& j)
{
    // The two optionals have three states: true, false and not given. Callers can tell a setting
    // left out from one switched off.
    RemoteConfig r;
    if (!ObjectReader(j)
             .required("enabled", r.enabled)
             .optional("pairing", r.pairing)
             .optional("anywhere", r.anywhere)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json TailnetStatus::toJson() const
{
    // The keys follow the order of TailnetStatus::keys in the header, which lists the same six
    // names. A new field needs an entry there as well, and a larger array size.
    return ObjectWriter()
        .field("state", state)
        .field("authURL", authURL)
        .field("ip", ip)
        .field("dns", dns)
        .field("account", account)
        .field("error", error)
        .take();
}
std::optional<TailnetStatus> TailnetStatus::fromJson(const Json& j)
{
    TailnetStatus r;
    // Only the state is needed; the rest stay empty when not given.
    if (!ObjectReader(j)
             .required("state", r.state)
             .optional("authURL", r.authURL)
             .optional("ip", r.ip)
             .optional("dns", r.dns)
             .optional("account", r.account)
             .optional("error", r.error)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json PairedPhone::toJson() const
{
    return ObjectWriter()
        .field("id", id)
        .field("name", name)
        .field("paired", paired)
        .field("lastSeen", lastSeen)
        .field("connected", connected)
        .take();
}
std::optional<PairedPhone> PairedPhone::fromJson(const Json& j)
{
    // `paired` and `lastSeen` are seconds since 1970. A missing lastSeen stays empty and not 0,
    // which would read as a real date in 1970.
    PairedPhone r;
    if (!ObjectReader(j)
             .required("id", r.id)
             .required("name", r.name)
             .required("paired", r.paired)
             .optional("lastSeen", r.lastSeen)
             .required("connected", r.connected)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json RemoteStatus::toJson() const
{
    return ObjectWriter()
        .field("listening", listening)
        .field("port", port)
        .field("macName", macName)
        .field("phones", phones)
        .field("error", error)
        .field("pairingSecondsLeft", pairingSecondsLeft)
        .field("tailnet", tailnet)
        .take();
}
std::optional<RemoteStatus> RemoteStatus::fromJson(const Json& j)
{
    // `phones` is a plain vector and required, so having no phones is sent as an empty list, not
    // by leaving out the key.
    RemoteStatus r;
    if (!ObjectReader(j)
             .required("listening", r.listening)
             .optional("port", r.port)
             .required("macName", r.macName)
             .required("phones", r.phones)
             .optional("error", r.error)
             .optional("pairingSecondsLeft", r.pairingSecondsLeft)
             .optional("tailnet", r.tailnet)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json PairRequest::toJson() const { return ObjectWriter().field("nonce", nonce).field("phoneName", phoneName).take(); }
std::optional<PairRequest> PairRequest::fromJson(const Json& j)
{
    // The nonce may be missing here, so it must be tested before use, while PairNonce requires the
    // same key.
    PairRequest r;
    if (!ObjectReader(j).optional("nonce", r.nonce).required("phoneName", r.phoneName).ok()) return std::nullopt;
    return r;
}

Json PairNonce::toJson() const { return ObjectWriter().field("nonce", nonce).take(); }
std::optional<PairNonce> PairNonce::fromJson(const Json& j)
{
    PairNonce r;
    if (!ObjectReader(j).required("nonce", r.nonce).ok()) return std::nullopt;
    return r;
}

Json PairCommit::toJson() const { return ObjectWriter().field("commit", commit).take(); }
std::optional<PairCommit> PairCommit::fromJson(const Json& j)
{
    // The commit is carried as text; it is not checked against a nonce here.
    PairCommit r;
    if (!ObjectReader(j).required("commit", r.commit).ok()) return std::nullopt;
    return r;
}

Json PairPrompt::toJson() const
{
    return ObjectWriter().field("requestId", requestId).field("phoneName", phoneName).field("code", code).take();
}
std::optional<PairPrompt> PairPrompt::fromJson(const Json& j)
{
    // All three keys are required. The requestId is of the same type as the one in PairDecision,
    // and matching the two is left to the caller.
    PairPrompt r;
    if (!ObjectReader(j)
             .required("requestId", r.requestId)
             .required("phoneName", r.phoneName)
             .required("code", r.code)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json PairDecision::toJson() const { return ObjectWriter().field("requestId", requestId).field("allow", allow).take(); }
std::optional<PairDecision> PairDecision::fromJson(const Json& j)
{
    // `allow` defaults to false but is required: {"requestId": ...} alone gives nullopt, not a
    // refusal.
    PairDecision r;
    if (!ObjectReader(j).required("requestId", r.requestId).required("allow", r.allow).ok()) return std::nullopt;
    return r;
}

Json PairResult::toJson() const
{
    return ObjectWriter()
        .field("token", token)
        .field("phoneId", phoneId)
        .field("reason", reason)
        .field("tailnet", tailnet)
        .take();
}
std::optional<PairResult> PairResult::fromJson(const Json& j)
{
    // All four fields are optional, so even {} decodes. No combination is enforced: a record
    // holding both a token and a reason is accepted, and the caller decides by which fields are
    // set.
    PairResult r;
    if (!ObjectReader(j)
             .optional("token", r.token)
             .optional("phoneId", r.phoneId)
             .optional("reason", r.reason)
             .optional("tailnet", r.tailnet)
             .ok()) {
        return std::nullopt;
    }
    return r;
}

Json Auth::toJson() const { return ObjectWriter().field("token", token).take(); }
std::optional<Auth> Auth::fromJson(const Json& j)
{
    // Decoding shows just that a token was given; comparing it is the caller's work.
    Auth r;
    if (!ObjectReader(j).required("token", r.token).ok()) return std::nullopt;
    return r;
}

Json Revoke::toJson() const { return ObjectWriter().field("phoneId", phoneId).take(); }
std::optional<Revoke> Revoke::fromJson(const Json& j)
{
    Revoke r;
    if (!ObjectReader(j).required("phoneId", r.phoneId).ok()) return std::nullopt;
    return r;
}

Json SizeOwner::toJson() const
{
    // The same cols and rows as Size, but flat beside `yours` and not nested under a `size` key:
    // {"cols":80,"rows":24,"yours":true}.
    return ObjectWriter().field("cols", cols).field("rows", rows).field("yours", yours).take();
}
std::optional<SizeOwner> SizeOwner::fromJson(const Json& j)
{
    SizeOwner r;
    if (!ObjectReader(j).required("cols", r.cols).required("rows", r.rows).required("yours", r.yours).ok()) {
        return std::nullopt;
    }
    return r;
}

Json Taken::toJson() const { return ObjectWriter().field("bytes", bytes).take(); }
std::optional<Taken> Taken::fromJson(const Json& j)
{
    Taken r;
    // The one record with a range check: a count of bytes cannot be negative, so {"bytes":-1}
    // gives nullopt while {"bytes":0} is accepted. ok() is tested first, so the range check
    // applies to a value that was really read.
    if (!ObjectReader(j).required("bytes", r.bytes).ok() || r.bytes < 0) return std::nullopt;
    return r;
}

} // namespace corvalune::TermProtocol
