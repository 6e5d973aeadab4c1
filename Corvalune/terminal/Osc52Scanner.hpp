#pragma once
// Watches a terminal's output for clipboard writes (OSC 52: ESC ] 52 ; targets ; base64 ST, ended by BEL
// or ESC \). The engine ignores these sequences, so the bytes pass on unchanged; the scanner only reports
// what to put on the clipboard. Read requests ("?") get nothing. A sequence may arrive split across any
// number of chunks. Its payload is capped: a longer one is dropped whole, and buffering stops at the cap.
// It can also hand back the chunk without its bells (BEL outside a string), for output that is replayed.

#include "protocol/TermProtocol.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace corvalune::app {

class Osc52Scanner {
public:
    // The largest text a program may put on the clipboard in one sequence.
    static constexpr std::size_t defaultCap = 1024 * 1024;

    struct Event {
        enum class Kind { write, readRefused, tooLarge, invalid };
        Kind kind = Kind::write;
        std::string text; // the decoded UTF-8 text of a write
        friend bool operator==(const Event&, const Event&) = default;
    };

    explicit Osc52Scanner(std::size_t cap = defaultCap);

    // Scans one chunk of output; returns the sequences that ended inside it, in order. With `withoutBells`
    // the chunk is also appended there, less every BEL that would ring.
    std::vector<Event> scan(ByteView bytes, Bytes* withoutBells = nullptr);

    // Decodes standard base64 with optional padding; false on any other character or a bad length.
    static bool decodeBase64(std::string_view text, std::string& out);
    static bool isValidUtf8(std::string_view text);

private:
    enum class State { ground, escape, oscStart, osc52, oscOther, oscEscape };

    void finish(std::vector<Event>& events);
    void reset();

    const std::size_t cap_;
    const std::size_t encodedCap_;
    State state_ = State::ground;
    State beforeEscape_ = State::ground;
    std::string prefix_; // the first bytes of an OSC, until it is known to be 52
    std::string payload_; // after "52;"
    bool overflow_ = false;
};

} // namespace corvalune::app
