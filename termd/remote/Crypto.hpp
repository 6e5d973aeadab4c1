#pragma once
// Digests, random bytes and constant-time comparison used by phone access.

#include "protocol/TermProtocol.hpp"

#include <cstdint>
#include <span>

namespace corvalune::termd {

class Crypto {
public:
    Crypto() = delete;

    static Bytes sha256(ByteView data);
    // Fills `out` from the system's secure random generator; false when it fails.
    static bool randomBytes(std::span<std::uint8_t> out);
    // Equal length and bytes, in a time that depends on the lengths only.
    static bool constantTimeEqual(ByteView a, ByteView b);
};

} // namespace corvalune::termd
