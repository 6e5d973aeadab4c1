/*
 * Wraps OpenSSL's one-shot digest and random generator and adds a byte comparison without early
 * exit, as static functions that keep no state between calls.
 */
#include "termd/remote/Crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>

namespace corvalune::termd {

Bytes Crypto::sha256(ByteView data)
{
    Bytes digest(SHA256_DIGEST_LENGTH);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    digest.resize(length);
    return digest;
}

bool Crypto::randomBytes(std::span<std::uint8_t> out)
{
    if (out.empty()) return true;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

bool Crypto::constantTimeEqual(ByteView a, ByteView b)
{
    // No early exit: every byte of the shorter length is visited whatever differs first.
    std::uint8_t d = a.size() != b.size() ? 1 : 0;
    const std::size_t n = std::min(a.size(), b.size());
    // Differences gather in d through OR, so a later equal pair cannot clear an earlier mismatch:
    // 0x41 against 0x43 leaves 0x02.
    for (std::size_t i = 0; i < n; ++i) d |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return d == 0;
}

} // namespace corvalune::termd
