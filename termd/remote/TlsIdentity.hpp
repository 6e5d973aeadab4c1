#pragma once
// The listener's self-signed identity: a P-256 key and certificate made once with the system's openssl
// program, kept in remote/identity.p12 under a random pass phrase stored beside it (identity.pass), with
// the certificate also in cert.pem. Pass phrases reach openssl only through its environment. An identity
// that cannot be used (damaged, without its pass phrase, a link) is set aside, never written over, and a new
// one is made.

#include "protocol/TermProtocol.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::termd {

class TlsIdentity {
public:
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
    // SHA-256 of the certificate's DER bytes.
    Bytes fingerprint;

    // Errors are short texts that the user sees after "The computer's certificate: ".
    struct Loaded;

    // Loads the identity from `folder` (the support folder's "remote"), making what is missing.
    static Loaded load(const std::filesystem::path& folder);
    // Makes key, certificate and the PKCS#12 file at `p12` under `passphrase`; an error text, or none.
    static std::optional<std::string> make(const std::filesystem::path& folder, const std::filesystem::path& p12,
                                           const std::string& passphrase);
    // Runs openssl once with only `variables` as its environment; an error text, or none.
    static std::optional<std::string> openssl(const std::vector<std::string>& arguments,
                                              const std::map<std::string, std::string>& variables = {});

    // The program `openssl` runs. Tests point it elsewhere.
    static std::string& program();
};

struct TlsIdentity::Loaded {
    std::optional<TlsIdentity> identity;
    std::string error;
    // Set when the identity on disk could not be used and a new one was made: why, and that paired phones
    // must pair again (they know the old certificate).
    std::optional<std::string> notice;
};

} // namespace corvalune::termd
