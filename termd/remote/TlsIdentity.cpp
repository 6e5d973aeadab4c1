#include "termd/remote/TlsIdentity.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/DamagedFile.hpp"
#include "platform/Spawn.hpp"
#include "protocol/Json.hpp"
#include "termd/Failure.hpp"
#include "termd/SocketFiles.hpp"
#include "termd/remote/Crypto.hpp"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

namespace corvalune::termd {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int error) { return std::generic_category().message(error); }

// Whole content of a file; none when it cannot be read. A symbolic link is not followed (ELOOP): these
// files are the daemon's own, and a link in their place counts as damaged.
std::optional<std::string> readFile(const fs::path& path, int& error)
{
    std::string data;
    if (auto failure = readWholeFile(path, data, Links::refuse)) {
        error = failure.value();
        return std::nullopt;
    }
    return data;
}

std::string lastOpenSslReason()
{
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    return std::to_string(ERR_GET_REASON(code));
}

// Whether anything, even a dangling link, stands at `path`.
bool present(const fs::path& path)
{
    struct stat entry {};
    return ::lstat(path.c_str(), &entry) == 0;
}

// Moves a file that cannot be used beside itself, never over an older copy; an error text, or none.
std::optional<std::string> setAside(const fs::path& path, const std::string& why)
{
    auto moved = DamagedFile::moveAside(path);
    if (!moved) return path.filename().string() + " could not be set aside (" + errnoText(errno) + ")";
    Failure::reportf("phones: %s; it was moved to %s and a new identity is made: paired phones must pair again",
                     why.c_str(), moved->c_str());
    return std::nullopt;
}

// The key and certificate in a PKCS#12 file's bytes under `passphrase`; an error text, or none.
std::optional<std::string> importBundle(const std::string& bytes, const std::string& passphrase, TlsIdentity& identity)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    PKCS12* bundle = d2i_PKCS12(nullptr, &data, static_cast<long>(bytes.size()));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    bool parsed = bundle && PKCS12_parse(bundle, passphrase.c_str(), &key, &certificate, &chain) == 1;
    PKCS12_free(bundle);
    if (chain) sk_X509_pop_free(chain, X509_free);
    if (!parsed || !key || !certificate) {
        EVP_PKEY_free(key);
        X509_free(certificate);
        return parsed ? "no certificate" : "import failed (" + lastOpenSslReason() + ")";
    }
    identity.key = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
    identity.certificate = std::shared_ptr<X509>(certificate, X509_free);
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    if (length <= 0) return "no certificate";
    identity.fingerprint = Crypto::sha256(ByteView(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return std::nullopt;
}

} // namespace

std::string& TlsIdentity::program()
{
    static std::string path = "/usr/bin/openssl";
    return path;
}

std::optional<std::string> TlsIdentity::openssl(const std::vector<std::string>& arguments,
                                                const std::map<std::string, std::string>& variables)
{
    const std::string path = program();
    SpawnRequest request{path, {path}};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment.emplace();
    for (const auto& [name, value] : variables) request.environment->push_back(name + "=" + value);
    request.descriptors = {SpawnRequest::nullDevice, SpawnRequest::nullDevice, SpawnRequest::nullDevice};
    // Files the program creates (key, certificate, PKCS#12) are owner-only from the start.
    request.umask = 077;
    Spawned spawned = Spawn::start(request);
    if (spawned.error != 0) return errnoText(spawned.error);
    if (spawned.execError != 0) return "could not run " + path + ": " + errnoText(spawned.execError);
    int status = 0;
    if (Spawn::reap(spawned.pid, &status) < 0) return "could not run " + path + ": " + errnoText(errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return "openssl " + (arguments.empty() ? std::string() : arguments.front()) + " failed";
}

std::optional<std::string> TlsIdentity::make(const fs::path& folder, const fs::path& p12, const std::string& passphrase)
{
    // openssl writes its files in a new private folder, so it never opens anything already there (a link in
    // place of cert.pem would have it write elsewhere); the results are then renamed into place. The
    // unencrypted key goes with that folder, and a half-made PKCS#12 never takes the real name.
    std::string work = (folder / ".identity-XXXXXX").string();
    if (!::mkdtemp(work.data())) return errnoText(errno);
    const fs::path key = fs::path(work) / "key.pem";
    const fs::path cert = fs::path(work) / "cert.pem";
    const fs::path partial = fs::path(work) / "identity.p12";
    auto finish = [&](std::optional<std::string> error) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        return error;
    };
    if (auto error = openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key.string()}))
        return finish(error);
    if (auto error = openssl({"req", "-new", "-x509", "-key", key.string(), "-out", cert.string(), "-days", "3650",
                              "-subj", "/CN=Corvalune"}))
        return finish(error);
    if (auto error = openssl({"pkcs12", "-export", "-inkey", key.string(), "-in", cert.string(), "-out",
                              partial.string(), "-passout", "env:CV_PASS"},
                             {{"CV_PASS", passphrase}}))
        return finish(error);
    ::chmod(cert.c_str(), 0600);
    ::chmod(partial.c_str(), 0600);
    if (::rename(cert.c_str(), (folder / "cert.pem").c_str()) != 0 || ::rename(partial.c_str(), p12.c_str()) != 0)
        return finish(errnoText(errno));
    return finish(std::nullopt);
}

TlsIdentity::Loaded TlsIdentity::load(const fs::path& folder)
{
    Loaded result;
    // A link in the folder's place is never followed: the key and its pass phrase go only into our own.
    if (!makeStoreFolder(folder)) {
        result.error = "could not make the folder " + folder.string();
        return result;
    }
    const fs::path passFile = folder / "identity.pass";
    const fs::path p12 = folder / "identity.p12";

    int readError = 0;
    std::optional<std::string> passphrase = readFile(passFile, readError);
    if (!passphrase && readError != ENOENT && present(passFile)) {
        // A pass phrase that cannot be read (a link, a folder) is kept beside; the identity goes with it below.
        if (auto failure = setAside(passFile, "identity.pass could not be read (" + errnoText(readError) + ")")) {
            result.error = *failure;
            return result;
        }
    }
    if (!passphrase || passphrase->empty()) {
        std::uint8_t random[32];
        if (!Crypto::randomBytes(random)) {
            result.error = "no randomness (" + lastOpenSslReason() + ")";
            return result;
        }
        passphrase = json::base64Encode(random);
        // A PKCS#12 file without its pass phrase cannot be opened; it is set aside, never overwritten, and
        // a new identity is made. The pass phrase is on disk before any file is made under it.
        if (present(p12)) {
            if (auto failure = setAside(p12, "identity.p12 had no pass phrase")) {
                result.error = *failure;
                return result;
            }
            result.notice = "identity.p12 had no pass phrase; paired phones must pair again";
        }
        if (auto failure = writeFileAtomically(passFile, *passphrase, 0600)) {
            result.error = failure.message();
            return result;
        }
    }

    TlsIdentity identity;
    std::optional<std::string> failure;
    // A second round only after a damaged identity was set aside and a new one made.
    for (int round = 0; round < 2; ++round) {
        if (!present(p12)) {
            if (auto made = make(folder, p12, *passphrase)) {
                result.error = *made;
                return result;
            }
        }
        std::optional<std::string> bytes = readFile(p12, readError);
        failure = bytes ? importBundle(*bytes, *passphrase, identity) : errnoText(readError);
        if (!failure || round == 1) break;
        // Garbage, an empty file, a folder or a link: kept beside for a look by hand, and a new identity is
        // made, as a damaged phone store is. Phones pinned the old certificate, so they must pair again.
        if (auto kept = setAside(p12, "identity.p12 is damaged (" + *failure + ")")) {
            result.error = *kept;
            return result;
        }
        result.notice = "identity.p12 is damaged; paired phones must pair again";
    }
    if (failure) {
        result.error = *failure;
        return result;
    }
    result.identity = std::move(identity);
    return result;
}

} // namespace corvalune::termd
