#include "termd/Caller.hpp"

#include "platform/AppLocation.hpp"
#include "platform/SigningRecord.hpp"
#include "termd/Failure.hpp"
#include "termd/RepeatLog.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

// Kernels from 6.5 hand out a pidfd of the connecting process; older headers do not name the option.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace corvalune::termd {
namespace {

// Debian 12's glibc declares the pidfd calls without C linkage for C++, so they are called directly.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool processAlive(int pidfd) { return syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

// Where the app may sit in a tree: beside its helpers behind the front in bin/, or in bin/ in a tree
// without the front.
std::array<std::filesystem::path, 2> appPlaces(const std::filesystem::path& prefix)
{
    return {prefix / AppLocation::helperFolder / AppLocation::programName, prefix / "bin" / AppLocation::programName};
}

constexpr std::string_view teamPrefix = "anchor apple generic and identifier \"";
constexpr std::string_view teamMiddle = "\" and certificate leaf[subject.OU] = \"";
constexpr std::string_view plainPrefix = "identifier \"";

constexpr const char* notSignedLine = "caller check: the helper is not signed as expected; refusing every client";
constexpr const char* noRequirementLine = "caller check: could not build the requirement; refusing every client";
constexpr const char* notOnDiskLine = "caller check: could not find the helper on disk; refusing every client";

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::optional<std::string> realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> readLink(const std::string& path)
{
    char buffer[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

// Hashing the app costs time for a large binary, so each version of a file is verified once. The key
// changes whenever the file could have changed (a running executable cannot be written to at all).
struct FileKey {
    dev_t device;
    ino_t inode;
    off_t size;
    long mtimeSec, mtimeNsec, ctimeSec, ctimeNsec;
    auto tie() const { return std::tie(device, inode, size, mtimeSec, mtimeNsec, ctimeSec, ctimeNsec); }
    bool operator<(const FileKey& other) const { return tie() < other.tie(); }
};

SigningCheck verifiedRecord(int fd, const struct stat& info)
{
    static std::mutex lock;
    static std::map<FileKey, SigningCheck> cache;
    FileKey key{info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
                info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    {
        std::lock_guard guard(lock);
        if (auto found = cache.find(key); found != cache.end()) return found->second;
    }
    SigningCheck check = SigningRecord::read(fd);
    if (check.status == SigningStatus::unreadable) return check;
    std::lock_guard guard(lock);
    if (cache.size() >= 64) cache.clear();
    cache.emplace(key, check);
    return check;
}

// A descriptor on the peer process that stays bound to it even if its pid is reused.
Descriptor pinPeer(int socket, pid_t pid, Caller::Pin pin)
{
    if (pin == Caller::Pin::automatic) {
        int pidfd = -1;
        socklen_t length = sizeof pidfd;
        if (getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && length == sizeof pidfd &&
            pidfd >= 0) {
            fcntl(pidfd, F_SETFD, FD_CLOEXEC);
            return Descriptor(pidfd);
        }
    }
    // Older kernels: pin by pid. A peer that exited and whose pid was taken before this line is the one
    // gap left; the checks below then judge the newcomer, which must itself be the app to pass.
    return Descriptor(openPidfd(pid));
}

std::optional<std::string> readWhole(const std::string& path)
{
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

// The loader variables that put code of anyone's choosing into the process before its first line runs.
// Both have no place in an ordinary desktop session; the library path and the GTK and GIO module
// variables do (toolkits, input methods, accessibility), so those are left alone.
constexpr std::string_view injectingVariables[] = {"LD_PRELOAD", "LD_AUDIT"};

// Why the peer process may not be speaking for itself, or none. The tracer is looked up last, so one
// that attaches while the rest is checked is still seen.
std::optional<std::string> injectionIn(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    // The environment the process was started with; one that cannot be read is not judged as clean.
    auto environment = readWhole(folder + "/environ");
    if (!environment) return "caller check: refused a client whose environment cannot be read";
    for (size_t start = 0; start < environment->size();) {
        size_t end = environment->find('\0', start);
        if (end == std::string::npos) end = environment->size();
        std::string_view entry(environment->data() + start, end - start);
        for (std::string_view name : injectingVariables) {
            // An empty value loads nothing.
            if (entry.size() > name.size() + 1 && entry.starts_with(name) && entry[name.size()] == '=')
                return "caller check: refused a client started with " + std::string(name) + " set";
        }
        start = end + 1;
    }
    auto status = readWhole(folder + "/status");
    if (!status) return "caller check: refused a client whose status cannot be read";
    constexpr std::string_view tracerField = "\nTracerPid:";
    size_t at = status->find(tracerField);
    if (at == std::string::npos) return "caller check: refused a client whose status cannot be read";
    long tracer = std::strtol(status->c_str() + at + tracerField.size(), nullptr, 10);
    if (tracer != 0) return "caller check: refused a client that is being traced";
    return std::nullopt;
}

std::string trimSlashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

// The quoted value at the start of text, up to the next quote; rest is what follows the closing quote.
std::optional<std::string_view> quoted(std::string_view text, std::string_view& rest)
{
    size_t end = text.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    rest = text.substr(end + 1);
    return text.substr(0, end);
}

// The record carries the app's identifier and, in a team build, the team's key.
bool signedAsApp(const SigningCheck& check, const Caller::Rule& rule)
{
    const Caller::Requirement& requirement = rule.requirement;
    if (check.status != SigningStatus::valid || check.record.identifier != requirement.identifier) return false;
    return !requirement.team || (check.record.team == requirement.team && check.record.publicKey == rule.anchorKey);
}

// Who wrote each byte on an admitted connection is taken from the kernel's credentials (see LocalPeer).
// A process may claim another's pid there only with CAP_SYS_ADMIN over a pid namespace that shows both,
// and any user can make a pid namespace of their own (inside a user namespace) where they hold it. Within
// the daemon's own pid namespace no process of the user can, so the app must run there.
bool inOwnPidNamespace(pid_t pid)
{
    struct stat own {
    }, peer{};
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/pid";
    return stat("/proc/self/ns/pid", &own) == 0 && stat(path.c_str(), &peer) == 0 && own.st_dev == peer.st_dev &&
           own.st_ino == peer.st_ino;
}

// Refusals happen as often as a client of the user likes, so each reason is logged the first time and then
// at most once a minute with a count.
void refusalLog(const std::string& text)
{
    static std::mutex lock;
    static std::map<std::string, RepeatLog> logs;
    std::lock_guard guard(lock);
    logs.try_emplace(text, text).first->second.note();
}

} // namespace

std::string Caller::requirementText(std::string_view appIdentifier, const std::optional<std::string>& team)
{
    if (team) return std::string(teamPrefix) + std::string(appIdentifier) + std::string(teamMiddle) + *team + "\"";
    return std::string(plainPrefix) + std::string(appIdentifier) + "\"";
}

std::optional<Caller::Requirement> Caller::compileRequirement(std::string_view text)
{
    Requirement requirement;
    std::string_view rest;
    if (text.starts_with(teamPrefix)) {
        auto identifier = quoted(text.substr(teamPrefix.size()), rest);
        if (!identifier || !rest.starts_with(teamMiddle.substr(1))) return std::nullopt;
        auto team = quoted(rest.substr(teamMiddle.size() - 1), rest);
        if (!team || !rest.empty() || !SigningRecord::validIdentifier(*team)) return std::nullopt;
        requirement.identifier = *identifier;
        requirement.team = std::string(*team);
    } else if (text.starts_with(plainPrefix)) {
        auto identifier = quoted(text.substr(plainPrefix.size()), rest);
        if (!identifier || !rest.empty()) return std::nullopt;
        requirement.identifier = *identifier;
    } else {
        return std::nullopt;
    }
    if (!SigningRecord::validIdentifier(requirement.identifier)) return std::nullopt;
    return requirement;
}

std::string Caller::standardized(std::string_view path)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error) resolved = std::filesystem::path(path).lexically_normal();
    return trimSlashes(resolved.string());
}

std::optional<std::string> Caller::bundleOfApp(std::string_view appPath)
{
    const std::filesystem::path app(appPath);
    const std::filesystem::path prefix = AppLocation::prefixOf(app);
    for (const auto& place : appPlaces(prefix))
        if (place == app) return prefix.string();
    return std::nullopt;
}

std::optional<Caller::Rule> Caller::makeRule(const std::string& ownPath)
{
    Descriptor own(open(ownPath.c_str(), O_RDONLY | O_CLOEXEC));
    SigningCheck check = own ? SigningRecord::read(own.get()) : SigningCheck{};
    const std::string& identifier = check.record.identifier;
    if (check.status != SigningStatus::valid || identifier.size() <= daemonSuffix.size() ||
        !identifier.ends_with(daemonSuffix)) {
        Failure::report(notSignedLine);
        return std::nullopt;
    }
    std::string appIdentifier = identifier.substr(0, identifier.size() - daemonSuffix.size());
    const std::optional<std::string>& team = check.record.team;

    auto requirement = compileRequirement(requirementText(appIdentifier, team));
    if (!requirement) {
        Failure::report(noRequirementLine);
        return std::nullopt;
    }
    if (team) return Rule{std::move(*requirement), check.record.publicKey, std::nullopt};

    // The daemon sits at <bundle>/libexec/corvalune-terminal/corvalune-termd: drop the executable and the
    // two folders to reach the bundle.
    auto resolved = realPath(ownPath);
    std::filesystem::path bundle = resolved ? std::filesystem::path(*resolved) : std::filesystem::path();
    for (int i = 0; i < 3 && resolved; ++i) {
        if (!bundle.has_relative_path()) resolved.reset();
        bundle = bundle.parent_path();
    }
    if (!resolved) {
        Failure::report(notOnDiskLine);
        return std::nullopt;
    }
    return Rule{std::move(*requirement), {}, bundle.string()};
}

const std::optional<Caller::Rule>& Caller::rule()
{
    static const std::optional<Rule> value = makeRule("/proc/self/exe");
    return value;
}

bool Caller::isCorvalune(int socket) { return isCorvalune(socket, rule()); }

bool Caller::isCorvalune(int socket, const std::optional<Rule>& rule, Pin pin)
{
    if (!rule) return false;

    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials ||
        credentials.pid <= 0)
        return false;
    Descriptor pidfd = pinPeer(socket, credentials.pid, pin);
    if (!pidfd) return false;

    // Everything about the peer's code comes from this one descriptor on the file it runs.
    std::string exe = "/proc/" + std::to_string(credentials.pid) + "/exe";
    Descriptor code(open(exe.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!code || fstat(code.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // The kernel's name for the running file; a file removed or replaced since exec no longer is the app.
    auto path = readLink(exe);
    if (!path || !path->starts_with('/') || path->ends_with(" (deleted)")) return false;

    // The cheap tests come first, so that only a peer that passes them costs a read of its whole file:
    // where the file is and what its record claims.
    if (rule->bundle) {
        auto peerBundle = bundleOfApp(*path);
        if (!peerBundle || standardized(*peerBundle) != standardized(*rule->bundle)) return false;
        // The path names the very file the peer runs.
        bool found = false;
        for (const auto& app : appPlaces(*rule->bundle)) {
            struct stat expected {};
            found = found || (stat(app.c_str(), &expected) == 0 && expected.st_dev == info.st_dev &&
                              expected.st_ino == info.st_ino);
        }
        if (!found) return false;
    }
    if (!signedAsApp(SigningRecord::readRecord(code.get()), *rule)) return false;
    if (!inOwnPidNamespace(credentials.pid)) {
        refusalLog("caller check: refused a client in another pid namespace");
        return false;
    }

    if (!signedAsApp(verifiedRecord(code.get(), info), *rule)) return false;

    // The app's own code, but perhaps not only its own: code put in by the loader, or a tracer steering it.
    if (auto refusal = injectionIn(credentials.pid)) {
        refusalLog(*refusal);
        return false;
    }

    // Still the process the socket was connected by: a pid reused meanwhile would have failed this.
    return processAlive(pidfd.get());
}

} // namespace corvalune::termd
