// termd-bench-client <socket>: connects to the daemon's socket as the app, tells the benchmark over descriptor
// 3 whether it did (one status byte, 0 when connected), passes on the one frame the benchmark sends first
// (its hello), and once the daemon answers it, hands the connection itself to the benchmark over descriptor 3
// and ends. The daemon checks who holds a connection when it accepts it, before it reads the hello: the
// answer means that check is behind. The benchmark then reads the daemon directly, as the app does, and
// no relay's copies, buffers and wakeups count in its figures.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

bool readAll(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool handOver(int channel, int fd)
{
    char marker = 'H';
    iovec piece{&marker, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(channel, &message, MSG_NOSIGNAL) == 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int channel = 3;
    if (argc < 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) return 2;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, argv[1]);
    char status = 0;
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) status = 1;
    if (send(channel, &status, 1, MSG_NOSIGNAL) != 1 || status != 0) return 1;
    // The first frame: a 4-byte big-endian length, then that many bytes.
    std::uint8_t length[4];
    if (!readAll(channel, length, sizeof length)) return 1;
    std::size_t body = (std::size_t(length[0]) << 24) | (std::size_t(length[1]) << 16) |
                       (std::size_t(length[2]) << 8) | std::size_t(length[3]);
    if (body > 64 * 1024) return 1;
    static std::uint8_t frame[4 + 64 * 1024];
    std::memcpy(frame, length, sizeof length);
    if (!readAll(channel, frame + 4, body) || !writeAll(fd, frame, 4 + body)) return 1;
    pollfd watch{fd, POLLIN, 0};
    while (poll(&watch, 1, 10000) < 0 && errno == EINTR) {}
    if (!(watch.revents & POLLIN)) return 1;
    return handOver(channel, fd) ? 0 : 1;
}
