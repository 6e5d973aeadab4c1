// termd-test-client <socket> [--hand-over | --raw]: connects to the daemon's socket, tells the test over
// descriptor 3 whether it did (one status byte, 0 when connected), echoes the admission ticket the daemon
// sends as the app does, then relays bytes both ways between descriptor 3 and the daemon until either side
// ends. The daemon takes bytes only from the process it admitted, so the test talks through this relay, not
// on the socket.
//
// With --hand-over (the benchmarks) it passes on the first frame (the hello) and, once the daemon answers,
// also hands the connection itself over descriptor 3: the benchmark reads the daemon directly, as the app
// does, without a relay's copies and wakeups. What the benchmark sends still goes through this program.
// With --raw it echoes nothing: the test sees the daemon's `admitted` frame and answers it itself.

#include "HandOver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

bool readAll(int fd, std::uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sendAll(int fd, const std::uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One direction of the relay. It reads only when what it read before is written, so a side that does not
// read holds up the other as it would on a direct connection.
struct Direction {
    Direction(int from, int to) : from(from), to(to) {}
    int from;
    int to;
    char buffer[64 * 1024];
    size_t start = 0;
    size_t end = 0;
    bool ended = false;

    bool empty() const { return start == end; }

    // False when the relay must stop: a write failed.
    bool step(short fromEvents, short toEvents)
    {
        if (empty() && !ended && (fromEvents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = read(from, buffer, sizeof buffer);
            if (n > 0) {
                start = 0;
                end = static_cast<size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ended = true;
            }
        }
        if (!empty() && (toEvents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = send(to, buffer + start, end - start, MSG_NOSIGNAL);
            if (n > 0)
                start += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return true;
    }
};

// Echoes the daemon's first frame, the admission ticket, as the first frame of this side; false when the
// daemon hung up (it refused the connection) or sent something else.
bool admission(int daemon)
{
    constexpr size_t kindAt = 4, payloadAt = 4 + 17, ticketLength = 16;
    std::uint8_t frame[payloadAt + ticketLength];
    if (!readAll(daemon, frame, sizeof frame)) return false;
    if (frame[0] != 0 || frame[1] != 0 || frame[2] != 0 || frame[3] != 17 + ticketLength || frame[kindAt] != 115)
        return false;
    frame[kindAt] = 18; // ticket
    return sendAll(daemon, frame, sizeof frame);
}

// Relays both ways, or with `upOnly` only what the test sends (its reads go straight to the daemon).
void relay(int daemon, int test, bool upOnly = false)
{
    fcntl(daemon, F_SETFL, fcntl(daemon, F_GETFL) | O_NONBLOCK);
    fcntl(test, F_SETFL, fcntl(test, F_GETFL) | O_NONBLOCK);
    static Direction down(daemon, test);
    static Direction up(test, daemon);
    down.ended = upOnly;
    for (;;) {
        // The daemon ended: pass on what it sent, then the end itself.
        if (down.ended && down.empty() && !upOnly) {
            shutdown(test, SHUT_WR);
            return;
        }
        // The test ended: what it sent still reaches the daemon, unless the daemon stops reading for long.
        if (up.ended && up.empty()) return;
        pollfd watch[2] = {{daemon, 0, 0}, {test, 0, 0}};
        if (down.empty() && !down.ended) watch[0].events |= POLLIN;
        if (!down.empty()) watch[1].events |= POLLOUT;
        if (up.empty() && !up.ended) watch[1].events |= POLLIN;
        if (!up.empty()) watch[0].events |= POLLOUT;
        int ready = poll(watch, 2, up.ended ? 5000 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        if (!down.step(watch[0].revents, watch[1].revents)) return;
        if (!up.step(watch[1].revents, watch[0].revents)) return;
    }
}

bool handOver(int daemon, int test)
{
    // The first frame: a 4-byte big-endian length, then that many bytes.
    static std::uint8_t frame[4 + 64 * 1024];
    if (!readAll(test, frame, 4)) return false;
    size_t body = (size_t(frame[0]) << 24) | (size_t(frame[1]) << 16) | (size_t(frame[2]) << 8) | size_t(frame[3]);
    if (body > sizeof frame - 4 || !readAll(test, frame + 4, body)) return false;
    if (!sendAll(daemon, frame, 4 + body)) return false;
    pollfd watch{daemon, POLLIN, 0};
    while (poll(&watch, 1, 10000) < 0 && errno == EINTR) {}
    if (!(watch.revents & POLLIN)) return false;
    corvalune::test::DescriptorMessage message;
    if (!message.send(test, daemon)) return false;
    relay(daemon, test, true);
    return true;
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
    const char* mode = argc > 2 ? argv[2] : "";
    // A refused connection is closed without a ticket: the test then sees the end through the relay.
    if (std::strcmp(mode, "--raw") != 0 && !admission(fd)) {
        shutdown(channel, SHUT_WR);
        char byte;
        while (read(channel, &byte, 1) > 0) {}
        return 0;
    }
    if (std::strcmp(mode, "--hand-over") == 0) return handOver(fd, channel) ? 0 : 1;
    relay(fd, channel);
    close(fd);
    return 0;
}
