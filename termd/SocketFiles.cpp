/*
 * Prepares the folders and the socket file that a listener needs before clients can connect.
 * makeUnixListener gets its address from unixAddress, clears a leftover socket, then binds,
 * restricts and listens in that order. The functions share no state. Failure comes back as false
 * or none, with the reason in errno for the listener and in the log for the store folder.
 */
#include "termd/SocketFiles.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/DamagedFile.hpp"
#include "termd/Failure.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvalune::termd {

bool makeSupportFolder(const std::string& folder)
{
    // Each missing component is made private; existing ones are left as they are.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        // For /a/b this makes /a, then /a/b; starting at 1 skips the empty name before the leading
        // slash.
        if (at == folder.size() || folder[at] == '/') {
            std::string part = folder.substr(0, at);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    // mkdir also gives EEXIST for a plain file, so the whole path must prove to be a folder; an
    // empty path fails here.
    struct stat info {};
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeStoreFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.has_parent_path()) error = makeOwnFolders(folder.parent_path());
    std::optional<std::filesystem::path> moved;
    if (!error) error = DamagedFile::makeOwnFolder(folder, &moved);
    if (moved)
        Failure::reportf("%s was not a folder of ours (a link or a file); it was moved to %s and a new one made",
                         folder.c_str(), moved->c_str());
    if (error) Failure::reportf("could not make the folder %s: %s", folder.c_str(), error.message().c_str());
    return !error;
}

std::optional<sockaddr_un> unixAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An empty path would name the abstract namespace.
    if (path.empty() || path.size() > 103) return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    address.sun_path[path.size()] = '\0';
    return address;
}

std::optional<int> makeUnixListener(const std::string& path)
{
    auto address = unixAddress(path);
    if (!address) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    struct stat existing {};
    // lstat looks at the name itself, so a link to a socket counts as another kind of file.
    if (lstat(path.c_str(), &existing) == 0) {
        // Only a stale socket is ours to remove; any other file stays, and listening fails.
        if (!S_ISSOCK(existing.st_mode)) {
            ::close(fd);
            errno = EEXIST;
            return std::nullopt;
        }
        unlink(path.c_str());
    }
    // close may change errno, so the reason for the failure is kept across it.
    auto fail = [fd] {
        int error = errno;
        ::close(fd);
        errno = error;
        return std::nullopt;
    };
    if (bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) return fail();
    // Connections are refused until listen, so the mode is set before the first client can get in.
    if (chmod(path.c_str(), 0600) != 0) return fail();
    if (::listen(fd, 16) != 0) return fail();
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

} // namespace corvalune::termd
