// The pairing code apart from the rest of the protocol: only the daemon derives it, and a program that does
// not (the app) then neither links nor loads libcrypto for it.
#include "protocol/TermProtocol.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>

namespace corvalune::TermProtocol {

std::string pairingCode(ByteView fingerprint, ByteView phoneNonce, ByteView macNonce)
{
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    unsigned int digestLength = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, fingerprint.data(), fingerprint.size());
    EVP_DigestUpdate(context, phoneNonce.data(), phoneNonce.size());
    EVP_DigestUpdate(context, macNonce.data(), macNonce.size());
    EVP_DigestFinal_ex(context, digest, &digestLength);
    EVP_MD_CTX_free(context);
    const std::uint32_t number = std::uint32_t(digest[0]) << 24 | std::uint32_t(digest[1]) << 16 |
                                 std::uint32_t(digest[2]) << 8 | std::uint32_t(digest[3]);
    char text[16];
    std::snprintf(text, sizeof text, "%06u", number % 1000000u);
    return text;
}

} // namespace corvalune::TermProtocol
