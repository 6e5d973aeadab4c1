/*
 * Opens one connection in the constructor and closes it in the destructor; sending and reading in
 * between share its descriptor. A failed connect shows only when connected is asked. The static
 * helpers find a port without a listener and test whether a port accepts connections.
 */
#pragma once
// A raw TCP client on 127.0.0.1 for the bridge tests: send bytes (whole or split), read to EOF.

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace corvalune::app::test {

class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackClient()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes)
    {
        std::size_t sent = 0;
        // A stream socket may take fewer bytes than offered, so the loop resumes at the first
        // unsent byte. MSG_NOSIGNAL makes a write to a closed peer return false where SIGPIPE
        // could end the test process.
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Ends the sending side only; the reply can still be read.
    void halfClose() { ::shutdown(fd_, SHUT_WR); }
    // Everything until the peer closes, or what came before the bound.
    std::string readToEnd(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Waits in slices of 100 ms so the deadline is checked again even when nothing
            // arrives.
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // An orderly end and a receive error both count as closed; running out of time leaves
            // closedByPeer false.
            if (n <= 0) {
                closedByPeer_ = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    bool closedByPeer() const { return closedByPeer_; }

    static bool canConnect(std::uint16_t port) { return LoopbackClient(port).connected(); }

    // A port nothing listens on at the moment of asking.
    static std::uint16_t freePort()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port field stays zero, so the kernel picks a free port, which getsockname reads
        // back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
};

} // namespace corvalune::app::test
