/*
 * Gives relay tests a target whose answer can be worked out beforehand. One thread accepts
 * connections and hands each to a worker thread, which replies only once the client has
 * half-closed. A test reads `port`, sends bytes through the relay and compares the result with
 * replyFor(). Clients must have ended their input before the server is destroyed, since the
 * destructor waits for the workers.
 */
#pragma once
// A loopback TCP server for relay tests: for each connection it reads until end of input, then sends
// "got <count>\n" followed by `replySize` bytes of a fixed pattern, and closes.

#include "TailnetTestSupport.hpp"

#include <atomic>
#include <mutex>
#include <thread>

namespace tailnettest {

// Steps of 7 visit all 26 letters before repeating, so neighbouring bytes differ. `seed` shifts
// the start: pattern(3, 'r') is "kry", as 114 % 26 is 10.
inline std::string pattern(std::size_t size, char seed)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(seed)) % 26);
    return text;
}

class ReplyServer {
public:
    explicit ReplyServer(std::size_t replySize) : replySize_(replySize)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 128);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        // Port 0 was bound, so the kernel's choice is read back here. The socket already listens,
        // so clients may connect as soon as the constructor returns.
        port = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~ReplyServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown makes the blocked accept fail and the loop return. The acceptor is joined
        // first, so no worker can be added while the workers are joined.
        acceptor_.join();
        ::close(listener_);
        std::lock_guard guard(lock_);
        for (auto& worker : workers_) worker.join();
    }

    static std::string replyFor(std::size_t received, std::size_t replySize)
    {
        return "got " + std::to_string(received) + "\n" + pattern(replySize, 'r');
    }

    unsigned short port = 0;
    std::atomic<int> accepted{0};

private:
    void acceptLoop()
    {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            ++accepted;
            std::lock_guard guard(lock_);
            // The worker has its own copies of the descriptor and the size, and closes the
            // descriptor itself.
            workers_.emplace_back([fd, size = replySize_] {
                std::string received = readToEnd(fd);
                writeAll(fd, replyFor(received.size(), size));
                ::close(fd);
            });
        }
    }

    std::size_t replySize_;
    int listener_ = -1;
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<std::thread> workers_;
};

} // namespace tailnettest
