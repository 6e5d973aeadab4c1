#pragma once
// The signing record of our executables: a short text appended to the end of the ELF file after linking
// (the loader ignores bytes past the last segment). It names the signing identifier and the SHA-256 of
// every byte before it; a team-signed record also carries the team's public key and a signature by it, and
// the team identifier is the key's fingerprint (lower-case hex SHA-256 of its DER SubjectPublicKeyInfo).
//
// File layout:   <content> <record text> <8 decimal digits: record length> "~CorvaluneSig1~\n"
// Record text, one field per line, in this order:
//   identifier <[A-Za-z0-9._-]{1,255}>
//   team <64 hex>                 team-signed only
//   sha256 <64 hex>               digest of <content>
//   key <base64 DER public key>   team-signed only
//   sig <base64 signature>        team-signed only; covers every record byte before this line
// Anything else (unknown, repeated or reordered lines, a team without key and signature) is malformed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune {

enum class SigningStatus {
    valid, // the record is well-formed and matches the file (and the team key, when team-signed)
    unsigned_, // no trailer at the end of the file
    malformed, // a trailer, but its length or text does not parse
    digestMismatch, // the file's content differs from what was signed
    badSignature, // team-signed, but the signature, key or team do not agree
    unreadable, // the file could not be read
};

struct SigningCheck;

struct SigningRecord {
    static constexpr std::string_view magic = "~CorvaluneSig1~\n";
    static constexpr size_t lengthDigits = 8;
    static constexpr size_t footerSize = lengthDigits + magic.size();
    // Records are a few hundred bytes; anything larger is refused before reading it.
    static constexpr size_t maxTextSize = 4096;

    std::string identifier;
    std::optional<std::string> team; // hex fingerprint of publicKey
    std::array<uint8_t, 32> digest{}; // SHA-256 of the content before the record
    std::string publicKey; // DER SubjectPublicKeyInfo; team-signed only
    std::string signature; // team-signed only
    std::string signedText; // the record bytes the signature covers

    // Parses record text (without the footer). Checks the shape only, not the signature.
    static std::optional<SigningRecord> parse(std::string_view text);

    // Where the record text sits in a file of fileSize bytes whose last bytes are `tail`
    // (tail.size() <= fileSize). Gives the content size and the record text, or none when the footer
    // is missing (`unsigned_`) or broken (`malformed`).
    struct Trailer {
        uint64_t contentSize = 0;
        std::string_view text;
    };
    static std::optional<Trailer> locate(std::string_view tail, uint64_t fileSize, SigningStatus& status);

    // Checks the team signature: the key parses, its fingerprint is the team, the signature verifies.
    // An ad-hoc record (no team) has nothing to check and passes.
    bool signatureValid() const;

    // Reads the record at the end of an open file and verifies it against the file's bytes.
    static SigningCheck read(int fd);
    // The record alone, its shape and team signature checked but not the file's bytes: what can be known
    // without reading the whole file. `valid` here promises nothing about the content.
    static SigningCheck readRecord(int fd);

    // Record text for the content digest, ad hoc or signed with the private key at teamKeyPath (PEM,
    // Ed25519 or ECDSA). Gives none and an error text on failure.
    static std::optional<std::string> make(std::string_view identifier, const std::array<uint8_t, 32>& digest,
                                           const std::string& teamKeyPath, std::string& error);

    // The footer that follows record text.
    static std::string footer(size_t textSize);

    static bool validIdentifier(std::string_view identifier);
    // Hex SHA-256 of a DER public key.
    static std::string fingerprint(std::string_view publicKeyDer);
    static std::string hex(const uint8_t* bytes, size_t size);
};

struct SigningCheck {
    SigningStatus status = SigningStatus::unreadable;
    SigningRecord record; // meaningful only when status is valid
    uint64_t contentSize = 0;
};

std::string_view toString(SigningStatus status);

} // namespace corvalune
