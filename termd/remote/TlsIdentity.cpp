#include "termd/remote/TlsIdentity.hpp"

#include "platform/Log.hpp"
#include "protocol/Json.hpp"
#include "termd/remote/Crypto.hpp"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

namespace corvalune::termd {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int error) { return std::generic_category().message(error); }

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Whole content of a file; none when it cannot be read.
std::optional<std::string> readFile(const fs::path& path, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string data;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

// Writes a secret through an owner-only temporary file, flushed, then renamed into place.
std::optional<std::string> writeSecret(const fs::path& target, const std::string& data)
{
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errnoText(errno);
    ::fchmod(fd, 0600);
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    int error = errno;
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = errno;
    ::close(fd);
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return errnoText(error);
    }
    int dirFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

std::string lastOpenSslReason()
{
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    return std::to_string(ERR_GET_REASON(code));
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
    // Everything the child needs is prepared before fork: only async-signal-safe calls run after it.
    const std::string path = program();
    std::vector<std::string> argvStorage;
    argvStorage.push_back(path);
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    for (const auto& [name, value] : variables) envStorage.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStorage) envp.push_back(e.data());
    envp.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errnoText(errno);
    pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return errnoText(error);
    }
    if (pid == 0) {
        // Files the program creates (key, certificate, PKCS#12) are owner-only from the start.
        ::umask(077);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // A failed exec is reported through fd 3, which closes by itself when the exec succeeds.
        if (report[1] != 3) ::dup2(report[1], 3);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        ::syscall(SYS_close_range, 4u, ~0u, 0u);
        ::execve(path.c_str(), argv.data(), envp.data());
        int error = errno;
        [[maybe_unused]] auto written = ::write(3, &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof execError)) return "could not run " + path + ": " + errnoText(execError);
    if (waited < 0) return "could not run " + path + ": " + errnoText(errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return "openssl " + (arguments.empty() ? std::string() : arguments.front()) + " failed";
}

std::optional<std::string> TlsIdentity::make(const fs::path& folder, const fs::path& p12, const std::string& passphrase)
{
    const fs::path key = folder / "key.pem";
    const fs::path cert = folder / "cert.pem";
    const fs::path partial = fs::path(p12.string() + ".new");
    // The unencrypted key never outlives this step, and a half-made PKCS#12 never takes the real name.
    auto cleanUp = [&] {
        removeQuietly(key);
        removeQuietly(partial);
    };
    cleanUp();
    if (auto error = openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key.string()})) {
        cleanUp();
        return error;
    }
    if (auto error = openssl({"req", "-new", "-x509", "-key", key.string(), "-out", cert.string(), "-days", "3650",
                              "-subj", "/CN=Corvalune"})) {
        cleanUp();
        return error;
    }
    if (auto error = openssl({"pkcs12", "-export", "-inkey", key.string(), "-in", cert.string(), "-out",
                              partial.string(), "-passout", "env:CV_PASS"},
                             {{"CV_PASS", passphrase}})) {
        cleanUp();
        return error;
    }
    ::chmod(cert.c_str(), 0600);
    ::chmod(partial.c_str(), 0600);
    if (::rename(partial.c_str(), p12.c_str()) != 0) {
        int error = errno;
        cleanUp();
        return errnoText(error);
    }
    cleanUp();
    return std::nullopt;
}

TlsIdentity::Loaded TlsIdentity::load(const fs::path& folder)
{
    Loaded result;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        if (error) {
            result.error = error.message();
            return result;
        }
        ::chmod(folder.c_str(), 0700);
    }
    const fs::path passFile = folder / "identity.pass";
    const fs::path p12 = folder / "identity.p12";

    int readError = 0;
    std::optional<std::string> passphrase = readFile(passFile, readError);
    if (!passphrase || passphrase->empty()) {
        std::uint8_t random[32];
        if (!Crypto::randomBytes(random)) {
            result.error = "no randomness (" + lastOpenSslReason() + ")";
            return result;
        }
        passphrase = json::base64Encode(random);
        // A PKCS#12 file without its pass phrase cannot be opened; it is set aside, never overwritten, and
        // a new identity is made. The pass phrase is on disk before any file is made under it.
        if (fs::exists(p12, error)) {
            const fs::path orphan = folder / "identity.p12.orphaned";
            if (::rename(p12.c_str(), orphan.c_str()) != 0) {
                result.error = errnoText(errno);
                return result;
            }
            Log::error("phones: identity.p12 had no pass phrase; set it aside and made a new identity");
        }
        if (auto failure = writeSecret(passFile, *passphrase)) {
            result.error = *failure;
            return result;
        }
    }
    if (!fs::exists(p12, error)) {
        if (auto failure = make(folder, p12, *passphrase)) {
            result.error = *failure;
            return result;
        }
    }

    FILE* file = std::fopen(p12.c_str(), "rbe");
    if (!file) {
        result.error = errnoText(errno);
        return result;
    }
    PKCS12* bundle = d2i_PKCS12_fp(file, nullptr);
    std::fclose(file);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    bool parsed = bundle && PKCS12_parse(bundle, passphrase->c_str(), &key, &certificate, &chain) == 1;
    PKCS12_free(bundle);
    if (chain) sk_X509_pop_free(chain, X509_free);
    if (!parsed || !key) {
        EVP_PKEY_free(key);
        X509_free(certificate);
        result.error = "import failed (" + lastOpenSslReason() + ")";
        return result;
    }
    TlsIdentity identity;
    identity.key = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
    if (!certificate) {
        result.error = "no certificate";
        return result;
    }
    identity.certificate = std::shared_ptr<X509>(certificate, X509_free);
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    if (length <= 0) {
        result.error = "no certificate";
        return result;
    }
    identity.fingerprint = Crypto::sha256(ByteView(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    result.identity = std::move(identity);
    return result;
}

} // namespace corvalune::termd
