/*
 * Picks clipboard requests (ESC ] 52 ; targets ; base64, ended by BEL or ESC \) out of terminal
 * output and turns them into events. scan() feeds a state machine whose state, prefix and payload
 * are members, so a sequence split between two calls is still recognised if the bytes come in
 * order. At the terminator finish() judges the payload and adds one event, then reset() returns to
 * ground. A sequence broken off by CAN, SUB or another escape yields no event.
 */
#include "Corvalune/terminal/Osc52Scanner.hpp"

#include <cstring>

namespace corvalune::app {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t BEL = 0x07;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t SUB = 0x1A;

// The targets part ("c", "p", "s0" …) is short; anything near this size is not a real sequence.
constexpr std::size_t targetsAllowance = 64;

// Returns the six-bit value, or -1 for anything outside the standard alphabet, which includes `=`
// and line breaks.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

// Base64 takes four characters for every three bytes, rounded up; the allowance covers the targets
// and semicolon stored in the same payload. A cap of 100 gives 34 * 4 + 64 = 200 characters.
Osc52Scanner::Osc52Scanner(std::size_t cap) : cap_(cap), encodedCap_((cap + 2) / 3 * 4 + targetsAllowance) {}

void Osc52Scanner::reset()
{
    state_ = State::ground;
    prefix_.clear();
    payload_.clear();
    overflow_ = false;
}

// Events come in stream order. `withoutBells` is appended to, not cleared, and keeps the escape
// sequences; only bells that ring are left out. With it each byte must be visited, so the jump to
// the next ESC is used only without it.
std::vector<Osc52Scanner::Event> Osc52Scanner::scan(ByteView bytes, Bytes* withoutBells)
{
    std::vector<Event> events;
    if (withoutBells) withoutBells->reserve(withoutBells->size() + bytes.size());
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (state_ == State::ground && !withoutBells) {
            // Plain output, nearly all of a flood: only an ESC can start what this looks for.
            const void* escape = std::memchr(data + i, ESC, size - i);
            if (!escape) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(escape) - data);
        }
        const std::uint8_t b = data[i];
        if (withoutBells) {
            // A BEL rings unless it ends a string.
            bool rings = b == BEL && (state_ == State::ground || state_ == State::escape);
            if (!rings) withoutBells->push_back(b);
        }
        switch (state_) {
        case State::ground:
            if (b == ESC) state_ = State::escape;
            break;
        case State::escape:
            if (b == ']') {
                state_ = State::oscStart;
                prefix_.clear();
            } else if (b != ESC) {
                state_ = State::ground;
            }
            break;
        case State::oscStart:
        case State::osc52:
        case State::oscOther:
            if (b == BEL) {
                if (state_ == State::osc52) finish(events);
                reset();
            } else if (b == ESC) {
                // This may be the first half of ESC \, whose second half may come in the next
                // call, so the kind of string is remembered.
                beforeEscape_ = state_;
                state_ = State::oscEscape;
            } else if (b == CAN || b == SUB) {
                reset();
            } else if (state_ == State::oscStart) {
                prefix_.push_back(static_cast<char>(b));
                if (prefix_ == "52;") {
                    state_ = State::osc52;
                    payload_.clear();
                    overflow_ = false;
                } else if (std::string_view("52;").substr(0, prefix_.size()) != prefix_) {
                    state_ = State::oscOther;
                }
            } else if (state_ == State::osc52 && !overflow_) {
                if (payload_.size() >= encodedCap_) {
                    // The state stays osc52 so that the terminator still reports tooLarge, while
                    // the rest of the payload is no longer stored.
                    overflow_ = true;
                    payload_.clear();
                    payload_.shrink_to_fit();
                } else {
                    payload_.push_back(static_cast<char>(b));
                }
            }
            break;
        case State::oscEscape:
            if (b == '\\') {
                if (beforeEscape_ == State::osc52) finish(events);
                reset();
            } else {
                // Any other escape ends the string unfinished and starts a new sequence.
                reset();
                // ESC ] opens a new string at once, with the prefix already emptied by reset();
                // after a second ESC the next byte decides.
                state_ = b == ']' ? State::oscStart : (b == ESC ? State::escape : State::ground);
            }
            break;
        }
    }
    return events;
}

void Osc52Scanner::finish(std::vector<Event>& events)
{
    // Tested first because the overflow emptied the payload, which would otherwise count as
    // invalid.
    if (overflow_) {
        events.push_back({Event::Kind::tooLarge, {}});
        return;
    }
    auto semicolon = payload_.find(';');
    if (semicolon == std::string::npos) {
        events.push_back({Event::Kind::invalid, {}});
        return;
    }
    // For `c;aGk=` this is `aGk=`, which becomes a write of `hi`. Empty data passes the checks
    // below and gives a write with empty text.
    std::string_view data = std::string_view(payload_).substr(semicolon + 1);
    if (data == "?") {
        events.push_back({Event::Kind::readRefused, {}});
        return;
    }
    std::string text;
    if (!decodeBase64(data, text) || !isValidUtf8(text)) {
        events.push_back({Event::Kind::invalid, {}});
        return;
    }
    // The encoded limit is looser than the cap: with a cap of 100, `c;` leaves 198 characters,
    // which can decode to 148 bytes.
    if (text.size() > cap_) {
        events.push_back({Event::Kind::tooLarge, {}});
        return;
    }
    events.push_back({Event::Kind::write, std::move(text)});
}

// Padding may be absent, but when present it must complete a group of four. On failure `out` may
// hold a partial result.
bool Osc52Scanner::decodeBase64(std::string_view text, std::string& out)
{
    out.clear();
    std::size_t end = text.size();
    std::size_t padding = 0;
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    if (padding > 0 && text.size() % 4 != 0) return false;
    // One character left over carries six bits, too few for a byte.
    if (end % 4 == 1) return false;
    std::uint32_t bits = 0;
    int count = 0;
    out.reserve(end / 4 * 3 + 2);
    for (std::size_t i = 0; i < end; ++i) {
        int v = base64Value(text[i]);
        if (v < 0) return false;
        // For `aGk=` the values are 26, 6 and 36: after two there are 12 bits, whose top eight
        // give 104 (`h`); the third makes 10 bits and gives 105 (`i`). The last two bits are
        // dropped unchecked.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return true;
}

bool Osc52Scanner::isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        // A sequence cut off by the end of the text is invalid, and this also keeps the loop below
        // within bounds.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        // The overlong test above rejects C0 80, for instance, which would decode to 0 in two
        // bytes.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

} // namespace corvalune::app
