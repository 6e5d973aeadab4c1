/*
 * Writes signing records and verifies them from the end of a file. make() builds the record text
 * and footer() the fixed-size ending that lets a reader find it. Reading goes the other way:
 * readRecord() loads the last bytes, locate() finds the text, parse() splits it and
 * signatureValid() checks the team's signature. read() then hashes the content, so that cost falls
 * only on records which passed the rest. The signature covers the digest line, and this is what
 * ties the content to the key. Reads use pread and leave the descriptor's offset alone.
 */
#include "platform/SigningRecord.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace corvalune {
namespace {

// This deleter and the two below let unique_ptr free the OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Empty text passes, so both callers also require 64 characters. Refusing upper case leaves one
// spelling for each digest, and team fingerprints can be compared as plain strings.
bool isHexLower(std::string_view text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::array<uint8_t, 32>> parseDigest(std::string_view text)
{
    if (text.size() != 64 || !isHexLower(text)) return std::nullopt;
    std::array<uint8_t, 32> out{};
    // Works only on digits that isHexLower() accepted: "3f" becomes 3 << 4 | 15, which is 63.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    return out;
}

std::string base64(std::string_view bytes)
{
    // Four characters for every three bytes begun, plus the terminator that EVP_EncodeBlock
    // writes: 32 bytes need 44 + 1. The resize below drops the terminator.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Strict: only the canonical padded form that base64() writes is accepted.
std::optional<std::string> unbase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" reports 3, of which 1 is real.
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(n) - padding);
    // Encoding again catches other spellings of the same bytes: "QR==" decodes to the same byte as
    // "QQ==", but does not come back as itself.
    if (base64(out) != text) return std::nullopt;
    return out;
}

Pkey publicKeyFromDer(std::string_view der)
{
    auto* p = reinterpret_cast<const unsigned char*>(der.data());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    // d2i_PUBKEY moves p past what it consumed. Bytes left over are refused, since they would
    // change the fingerprint without changing the key.
    if (key && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return Pkey(key);
}

// Ed25519 signs the message itself; ECDSA signs its SHA-256. Other key types are not ours.
std::optional<const EVP_MD*> digestFor(EVP_PKEY* key)
{
    switch (EVP_PKEY_get_base_id(key)) {
    // An optional that holds a null pointer: OpenSSL wants no digest for Ed25519. Callers must
    // therefore test the optional, not the pointer in it.
    case EVP_PKEY_ED25519: return nullptr;
    case EVP_PKEY_EC: return EVP_sha256();
    default: return std::nullopt;
    }
}

bool preadAll(int fd, char* buffer, size_t size, uint64_t offset)
{
    // pread may deliver less than asked, so the loop continues from where it stopped.
    while (size > 0) {
        ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early, for instance because it shrank after its size was
        // taken.
        if (n <= 0) return false;
        buffer += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

std::optional<std::array<uint8_t, 32>> digestOf(int fd, uint64_t size)
{
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    // Hashing in pieces of 1 MiB keeps memory use independent of the file's size; 2.5 MiB takes
    // three rounds, the last one half full.
    std::vector<char> buffer(1 << 20);
    uint64_t offset = 0;
    while (offset < size) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
        if (!preadAll(fd, buffer.data(), chunk, offset)) return std::nullopt;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), chunk) != 1) return std::nullopt;
        offset += chunk;
    }
    std::array<uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1 || length != out.size()) return std::nullopt;
    return out;
}

// Never prompts for a passphrase: an encrypted key simply fails to load.
int noPassphrase(char*, int, int, void*) { return 0; }

} // namespace

std::string SigningRecord::hex(const uint8_t* bytes, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first, the order parseDigest() expects.
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xf]);
    }
    return out;
}

std::string SigningRecord::fingerprint(std::string_view publicKeyDer)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The empty string returned on failure cannot equal a parsed team, which has 64 digits.
    if (EVP_Digest(publicKeyDer.data(), publicKeyDer.size(), md, &length, EVP_sha256(), nullptr) != 1) return {};
    return hex(md, length);
}

bool SigningRecord::validIdentifier(std::string_view identifier)
{
    // Spaces and newlines are outside the permitted set, so an identifier cannot break out of its
    // line in the record.
    if (identifier.empty() || identifier.size() > 255) return false;
    for (char c : identifier) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string SigningRecord::footer(size_t textSize)
{
    char digits[lengthDigits + 1];
    // Zero padding gives the number a fixed width, so locate() can find it by position: 312 is
    // written as "00000312".
    std::snprintf(digits, sizeof digits, "%08zu", textSize);
    return std::string(digits, lengthDigits) + std::string(magic);
}

std::optional<SigningRecord> SigningRecord::parse(std::string_view text)
{
    // The final newline guarantees that field() finds an end for any line it starts on.
    if (text.size() > maxTextSize || text.empty() || text.back() != '\n') return std::nullopt;
    SigningRecord record;
    size_t position = 0;
    // Takes the next line if it is "<name> <value>"; leaves the position alone otherwise.
    auto field = [&](std::string_view name) -> std::optional<std::string_view> {
        std::string_view rest = text.substr(position);
        if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != ' ') return std::nullopt;
        size_t end = rest.find('\n');
        // For "team ab\n" the newline is at 7, so the value starts at 5 and has length 7 - 4 - 1 =
        // 2; the position then moves on by 8.
        std::string_view value = rest.substr(name.size() + 1, end - name.size() - 1);
        position += end + 1;
        return value;
    };

    auto identifier = field("identifier");
    if (!identifier || !validIdentifier(*identifier)) return std::nullopt;
    record.identifier = *identifier;

    // Without this line the record is ad hoc, and a later key or sig line is left over and fails
    // the final position check.
    if (auto team = field("team")) {
        if (team->size() != 64 || !isHexLower(*team)) return std::nullopt;
        record.team = std::string(*team);
    }

    auto digest = field("sha256");
    auto parsedDigest = digest ? parseDigest(*digest) : std::nullopt;
    if (!parsedDigest) return std::nullopt;
    record.digest = *parsedDigest;

    if (record.team) {
        auto key = field("key");
        auto keyBytes = key ? unbase64(*key) : std::nullopt;
        if (!keyBytes) return std::nullopt;
        record.publicKey = std::move(*keyBytes);
        // Taken after the key line and before the sig line, so it holds the same bytes that make()
        // signed.
        record.signedText = std::string(text.substr(0, position));
        auto sig = field("sig");
        auto sigBytes = sig ? unbase64(*sig) : std::nullopt;
        if (!sigBytes) return std::nullopt;
        record.signature = std::move(*sigBytes);
    }
    // Unknown, repeated or reordered lines stop the position short of the end and are refused
    // here.
    if (position != text.size()) return std::nullopt;
    return record;
}

std::optional<SigningRecord::Trailer> SigningRecord::locate(std::string_view tail, uint64_t fileSize,
                                                            SigningStatus& status)
{
    // The status is set ahead of each group of checks to what a return from that group means:
    // first no trailer, then a broken one, and valid only once the text is located.
    status = SigningStatus::unsigned_;
    if (tail.size() > fileSize || tail.size() < footerSize || !tail.ends_with(magic)) return std::nullopt;
    status = SigningStatus::malformed;
    std::string_view digits = tail.substr(tail.size() - footerSize, lengthDigits);
    size_t length = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // Eight digits give at most 99999999, so this cannot overflow.
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (length > maxTextSize || length + footerSize > tail.size()) return std::nullopt;
    status = SigningStatus::valid;
    // With 10000 bytes in the file, a 300-byte record and the 24-byte footer, the content is the
    // first 9676 bytes. The text is a view into tail and must not outlive it.
    return Trailer{fileSize - footerSize - length, tail.substr(tail.size() - footerSize - length, length)};
}

bool SigningRecord::signatureValid() const
{
    if (!team) return publicKey.empty() && signature.empty();
    // Ties the team to the key; otherwise a record could name one team and be signed by another. A
    // pass shows that the record agrees with itself, not that the team is an accepted one.
    if (fingerprint(publicKey) != *team) return false;
    Pkey key = publicKeyFromDer(publicKey);
    if (!key) return false;
    auto md = digestFor(key.get());
    if (!md) return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, *md, nullptr, key.get()) != 1) return false;
    // Failure may be 0 or negative, so only 1 counts as verified.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size()) == 1;
}

SigningCheck SigningRecord::readRecord(int fd)
{
    SigningCheck check;
    struct stat info {};
    // Returns before locate() keep the default status, unreadable.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return check;
    auto fileSize = static_cast<uint64_t>(info.st_size);
    // At most 24 + 4096 bytes, enough for the largest permitted record; a smaller file is read
    // whole.
    std::string tail(static_cast<size_t>(std::min<uint64_t>(fileSize, footerSize + maxTextSize)), '\0');
    if (!preadAll(fd, tail.data(), tail.size(), fileSize - tail.size())) return check;

    // locate() writes its verdict straight into check.status, so returning check passes the reason
    // on.
    auto trailer = locate(tail, fileSize, check.status);
    if (!trailer) return check;
    auto record = parse(trailer->text);
    if (!record) {
        check.status = SigningStatus::malformed;
        return check;
    }
    if (!record->signatureValid()) {
        check.status = SigningStatus::badSignature;
        return check;
    }
    check.status = SigningStatus::valid;
    check.record = std::move(*record);
    check.contentSize = trailer->contentSize;
    return check;
}

SigningCheck SigningRecord::read(int fd)
{
    SigningCheck check = readRecord(fd);
    if (check.status != SigningStatus::valid) return check;
    auto digest = digestOf(fd, check.contentSize);
    if (!digest || *digest != check.record.digest) {
        // A fresh result keeps the rejected record and content size from reaching the caller. No
        // digest means that reading or hashing failed, not that the content differs.
        SigningCheck failed;
        failed.status = digest ? SigningStatus::digestMismatch : SigningStatus::unreadable;
        return failed;
    }
    return check;
}

// The error text is written only on failure. Lines are added in the order parse() demands, because
// it accepts no other.
std::optional<std::string> SigningRecord::make(std::string_view identifier, const std::array<uint8_t, 32>& digest,
                                               const std::string& teamKeyPath, std::string& error)
{
    if (!validIdentifier(identifier)) {
        error = "the identifier must be 1 to 255 characters of A-Z a-z 0-9 . - _";
        return std::nullopt;
    }
    std::string text = "identifier " + std::string(identifier) + "\n";
    std::string digestLine = "sha256 " + hex(digest.data(), digest.size()) + "\n";
    if (teamKeyPath.empty()) return text + digestLine;

    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(teamKeyPath.c_str(), "r"));
    // A file that cannot be opened gives a null key too, so both failures share one message.
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    if (!key) {
        error = "cannot read the team key (an unencrypted PEM private key): " + teamKeyPath;
        return std::nullopt;
    }
    auto md = digestFor(key.get());
    if (!md) {
        error = "the team key must be an Ed25519 or ECDSA key";
        return std::nullopt;
    }
    // Starting from null makes OpenSSL allocate the buffer, which is copied into a string and then
    // freed.
    unsigned char* der = nullptr;
    int derLength = i2d_PUBKEY(key.get(), &der);
    if (derLength <= 0) {
        error = "cannot encode the team's public key";
        return std::nullopt;
    }
    std::string publicKey(reinterpret_cast<char*>(der), static_cast<size_t>(derLength));
    OPENSSL_free(der);

    // The text now ends with the key line, and exactly these bytes are signed; a change to them
    // after this point would break verification.
    text += "team " + fingerprint(publicKey) + "\n" + digestLine + "key " + base64(publicKey) + "\n";
    MdCtx ctx(EVP_MD_CTX_new());
    size_t sigLength = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, *md, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &sigLength, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1) {
        error = "cannot sign with the team key";
        return std::nullopt;
    }
    std::string signature(sigLength, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &sigLength,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
        error = "cannot sign with the team key";
        return std::nullopt;
    }
    // An ECDSA signature can be shorter than the size first reported, so the string is cut to the
    // length actually written.
    signature.resize(sigLength);
    return text + "sig " + base64(signature) + "\n";
}

std::string_view toString(SigningStatus status)
{
    switch (status) {
    case SigningStatus::valid: return "valid";
    case SigningStatus::unsigned_: return "unsigned";
    case SigningStatus::malformed: return "malformed";
    case SigningStatus::digestMismatch: return "digest mismatch";
    case SigningStatus::badSignature: return "bad signature";
    case SigningStatus::unreadable: return "unreadable";
    }
    // Reached only by a value outside the enum.
    return "unreadable";
}

} // namespace corvalune
