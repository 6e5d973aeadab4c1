/*
 * Answers two questions about unix sockets from kernel data: which inode sits at the far end of a
 * connected one, and which processes have a descriptor on a given inode. The first takes one
 * netlink request and its reply; the second walks /proc and compares the text of descriptor links.
 * An inode from the first can be passed to the second to learn who can speak on the far end. No
 * state is kept between calls, so each answer is a snapshot.
 */
#include "platform/SocketHolders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvalune {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

class Folder {
public:
    explicit Folder(DIR* dir) : dir_(dir) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        if (dir_) closedir(dir_);
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

std::optional<pid_t> pidNamed(const char* name)
{
    // A first digit of 1 to 9 is demanded because strtol would otherwise skip leading blanks and
    // accept a sign.
    if (*name < '1' || *name > '9') return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(name, &end, 10);
    // "12ab" stops the conversion at 'a' and is refused.
    if (*end != '\0' || value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

bool holds(pid_t pid, const std::string& link)
{
    std::string path = "/proc/" + std::to_string(pid) + "/fd";
    Fd folderFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) return false;
    // closedir also closes the stream's descriptor, so the stream gets a duplicate; sharing
    // folderFd's number would close it twice.
    Folder folder(fdopendir(dup(folderFd.get())));
    if (!folder.get()) return false;
    // The link's text names a socket by its inode; reading it never touches the file behind a descriptor
    // (a stat could hang on a stalled network or FUSE mount).
    char target[64];
    while (dirent* entry = readdir(folder.get())) {
        if (entry->d_name[0] == '.') continue;
        // readlinkat adds no terminating zero, so the match goes by length. The longest socket
        // link, 8 + 20 digits + 1 = 29 bytes, fits; a longer path is cut at 64 and cannot match.
        ssize_t n = readlinkat(folderFd.get(), entry->d_name, target, sizeof target);
        if (n > 0 && static_cast<size_t>(n) == link.size() && link.compare(0, link.size(), target, link.size()) == 0)
            return true;
    }
    return false;
}

} // namespace

std::optional<ino_t> SocketHolders::peerInode(int socket)
{
    struct stat own {};
    if (fstat(socket, &own) != 0 || !S_ISSOCK(own.st_mode)) return std::nullopt;
    Fd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0) return std::nullopt;

    struct {
        nlmsghdr header;
        unix_diag_req request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_UNIX;
    query.request.udiag_states = ~0u;
    // The request has room for 32 bits only; the reply is compared with the full inode below, so a
    // truncated one finds no match.
    query.request.udiag_ino = static_cast<__u32>(own.st_ino);
    query.request.udiag_show = UDIAG_SHOW_PEER;
    // No cookie: the socket is looked up by its inode alone.
    query.request.udiag_cookie[0] = ~0u;
    query.request.udiag_cookie[1] = ~0u;
    sockaddr_nl kernel{};
    // nl_pid stays 0 from the braces, which addresses the kernel.
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag.get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof query))
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    ssize_t n;
    do {
        n = recv(diag.get(), buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, static_cast<unsigned>(n));
         header = NLMSG_NEXT(header, n)) {
        // An error reply has another message type, so it ends here as no answer.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
            return std::nullopt;
        auto* message = static_cast<unix_diag_msg*>(NLMSG_DATA(header));
        if (message->udiag_ino != own.st_ino) continue;
        // Bytes left for attributes: a 40-byte message minus the 16-byte header and 16-byte body
        // leaves 8, one attribute with a 4-byte inode.
        int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
        for (auto* attribute = reinterpret_cast<rtattr*>(message + 1); RTA_OK(attribute, left);
             attribute = RTA_NEXT(attribute, left)) {
            if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(__u32)) {
                __u32 peer = 0;
                std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
                if (peer == 0) return std::nullopt;
                return static_cast<ino_t>(peer);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<pid_t> SocketHolders::of(ino_t inode)
{
    std::vector<pid_t> out;
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    Folder proc(opendir("/proc"));
    if (!proc.get()) return out;
    while (dirent* entry = readdir(proc.get())) {
        auto pid = pidNamed(entry->d_name);
        // A process that exits during the walk just fails to open and is passed over.
        if (pid && holds(*pid, link)) out.push_back(*pid);
    }
    return out;
}

} // namespace corvalune
