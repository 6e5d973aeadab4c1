/*
 * Moves a phone through two maps: requestPairing files a fresh nonce under the connection in
 * committed and answers with its hash, and receiveNonce takes it out, reveals it and files a
 * request under a new id in pending. takePending, expire, forget and takeAllPending take that
 * request out again. Answers are Steps that the caller carries out; nothing is sent here. expire
 * has to be called regularly, since a request left in pending blocks new ones.
 */
#include "termd/remote/Pairing.hpp"

#include "termd/remote/Crypto.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace corvalune::termd {

using TermProtocol::Frame;
using TermProtocol::Kind;

Pairing::Pairing(Now now, Random random) : now_(std::move(now)), random_(std::move(random))
{
    // An empty std::function throws when called, so the default generator is put in its place.
    if (!random_) random_ = [](std::span<std::uint8_t> out) { return Crypto::randomBytes(out); };
}

void Pairing::openWindow() { pairingUntil = now_() + windowLength; }

bool Pairing::windowOpen() const { return pairingUntil && *pairingUntil > now_(); }

std::optional<std::int64_t> Pairing::secondsLeft() const
{
    if (!pairingUntil) return std::nullopt;
    auto left = *pairingUntil - now_();
    if (left <= Clock::duration::zero()) return std::nullopt;
    // Rounding up agrees with windowOpen: with 0.2 s left the window still counts as open and this
    // gives 1, not 0.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return std::max<std::int64_t>(seconds, 1);
}

Pairing::Step Pairing::requestPairing(Connection connection, ByteView payload, bool hasIdentity, bool hasApp)
{
    auto request = TermProtocol::decode<TermProtocol::PairRequest>(payload);
    if (!request) return drop();
    if (!hasIdentity) return drop();
    if (committed.contains(connection)) return drop();
    if (request->nonce) return reply(Reason::updateApp);
    if (!windowOpen()) return reply(Reason::windowClosed);
    const auto now = now_();
    // A request is recorded only after the checks down to hasApp, so refusals there do not use up
    // the limit. With five recorded in the last 60 seconds the sixth is refused; one recorded
    // exactly 60 seconds ago no longer counts.
    std::erase_if(recentRequests, [&](TimePoint t) { return now - t >= rateWindow; });
    const bool busy = !pending.empty() || !committed.empty();
    if (recentRequests.size() >= rateLimit || busy) return reply(busy ? Reason::busy : Reason::tooMany);
    if (!hasApp) return reply(Reason::noApp);
    recentRequests.push_back(now);
    Bytes nonce(32);
    if (!random_(nonce)) return reply(Reason::noNonce);
    // The hash goes out before the phone shows its nonce, which binds this side to a value it
    // cannot choose to suit the phone's. It is computed before the move below empties the nonce.
    const std::string commit = json::base64Encode(Crypto::sha256(nonce));
    committed[connection] = Committed{std::move(nonce), cleanName(request->phoneName)};
    Step step;
    step.action = Step::Action::send;
    step.toPhone.push_back(
        TermProtocol::makeFrame(Kind::pairCommit, TermProtocol::noSession, TermProtocol::PairCommit{commit}));
    return step;
}

Pairing::Step Pairing::receiveNonce(Connection connection, ByteView payload, const Bytes* fingerprint, bool hasApp)
{
    auto found = committed.find(connection);
    if (found == committed.end()) return drop();
    // The entry leaves committed before the payload is checked, so a commit serves one attempt:
    // after a malformed or short nonce the phone has to begin again with pairRequest.
    Committed entry = std::move(found->second);
    committed.erase(found);
    auto message = TermProtocol::decode<TermProtocol::PairNonce>(payload);
    if (!message) return drop();
    auto phoneNonce = json::base64Decode(message->nonce);
    if (!phoneNonce || phoneNonce->size() < minimumPhoneNonce) return drop();
    if (!fingerprint) return drop();
    if (!hasApp) return reply(Reason::noApp);

    Step step;
    step.action = Step::Action::send;
    step.toPhone.push_back(TermProtocol::makeFrame(Kind::pairReveal, TermProtocol::noSession,
                                                   TermProtocol::PairNonce{json::base64Encode(entry.nonce)}));
    const Uuid requestId = Uuid::random();
    // The 60 seconds for the decision count from here, not from pairRequest.
    pending[requestId] = Pending{connection, entry.name, now_()};
    // The code is made from the fingerprint and both nonces, so it can exist only once the phone's
    // nonce has arrived.
    step.prompt = TermProtocol::PairPrompt{requestId, entry.name,
                                           TermProtocol::pairingCode(*fingerprint, *phoneNonce, entry.nonce)};
    return step;
}

std::optional<Pairing::Pending> Pairing::takePending(const Uuid& requestId)
{
    // Taking the entry out makes a decision count once: a second answer for the same id finds
    // nothing.
    auto found = pending.find(requestId);
    if (found == pending.end()) return std::nullopt;
    Pending entry = std::move(found->second);
    pending.erase(found);
    return entry;
}

std::vector<Pairing::Connection> Pairing::expire()
{
    std::vector<Connection> expired;
    const auto now = now_();
    for (auto it = pending.begin(); it != pending.end();) {
        if (now - it->second.created > decisionLimit) {
            expired.push_back(it->second.connection);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

void Pairing::forget(Connection connection)
{
    committed.erase(connection);
    std::erase_if(pending, [&](const auto& entry) { return entry.second.connection == connection; });
}

std::vector<Pairing::Connection> Pairing::takeAllPending()
{
    std::vector<Connection> connections;
    for (const auto& [id, entry] : pending) connections.push_back(entry.connection);
    pending.clear();
    return connections;
}

bool Pairing::isPending(Connection connection) const
{
    return std::any_of(pending.begin(), pending.end(),
                       [&](const auto& entry) { return entry.second.connection == connection; });
}

std::string Pairing::cleanName(std::string_view name)
{
    // Control, invisible formatting and line-breaking characters become spaces, so nothing in the name
    // can reorder, hide or break the text that the owner reads before allowing the phone.
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::UnicodeString replaced;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const auto type = u_charType(c);
        const bool newline = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (newline || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR ||
            type == U_PARAGRAPH_SEPARATOR)
            c = u' ';
        replaced.append(c);
    }
    std::string utf8;
    replaced.toUTF8String(utf8);

    // Runs of spaces collapse; none at either end.
    std::string joined;
    // Splits at spaces and joins the non-empty parts, so "  My   phone " becomes "My phone". The
    // last part ends at the size; start then passes it and the loop ends.
    std::size_t start = 0;
    while (start <= utf8.size()) {
        std::size_t end = utf8.find(' ', start);
        if (end == std::string::npos) end = utf8.size();
        if (end > start) {
            if (!joined.empty()) joined += ' ';
            joined.append(utf8, start, end - start);
        }
        start = end + 1;
    }

    // The first 40 user-perceived characters.
    icu::UnicodeString collapsed = icu::UnicodeString::fromUTF8(joined);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && breaks) {
        breaks->setText(collapsed);
        std::size_t count = 0;
        int32_t position = breaks->first();
        // cut stays at the full length unless a 40th character is found. It is then the boundary
        // after that one, so an emoji built from several code points is kept whole or left out.
        int32_t cut = collapsed.length();
        while (position != icu::BreakIterator::DONE) {
            int32_t next = breaks->next();
            if (next == icu::BreakIterator::DONE) break;
            if (++count == nameLength) {
                cut = next;
                break;
            }
            position = next;
        }
        collapsed.truncate(cut);
    } else {
        collapsed.truncate(static_cast<int32_t>(nameLength));
    }
    std::string result;
    collapsed.toUTF8String(result);
    // A name of nothing but spaces or control characters ends up empty here, and the prompt still
    // needs something to show.
    if (result.empty()) return "A phone";
    return result;
}

} // namespace corvalune::termd
