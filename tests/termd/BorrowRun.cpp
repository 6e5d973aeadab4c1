// borrow-run <daemon pid> <socket> <app>: a program that tries to borrow the app's admission. It makes itself
// non-dumpable (so no other process of the user can look at its descriptors), holds the daemon still, forks
// a child that connects to the socket and execs the app, lets the daemon go once the app runs, and then
// speaks on its own copy of the child's connection: it echoes whatever ticket the daemon sent there and says
// hello. The app makes a connection of its own and relays it over descriptor 3 (TermdTestClient.cpp).
//
// Prints one line for its own try, "borrowed: welcome" or "borrowed: closed", and one for the app's own
// connection, "app: welcome" or "app: closed". Exit code 0 once both were tried, 2 when it could not set up.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

constexpr std::uint8_t hello = 1, ticket = 18, welcome = 101, admitted = 115;

char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(") ");
    return end == std::string::npos || end + 2 >= text.size() ? 0 : text[end + 2];
}

bool sendAll(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string frame(std::uint8_t kind, const std::string& payload)
{
    const size_t length = 17 + payload.size();
    std::string out{char(length >> 24), char(length >> 16), char(length >> 8), char(length), char(kind)};
    out.append(16, '\0');
    return out + payload;
}

// The next whole frame's kind and payload; kind 0 when the stream ended or nothing came within ten seconds
// (the bound keeps a daemon that never answers from hanging the test).
std::pair<std::uint8_t, std::string> next(int fd, std::string& buffer)
{
    for (;;) {
        if (buffer.size() >= 4) {
            size_t length = (size_t(std::uint8_t(buffer[0])) << 24) | (size_t(std::uint8_t(buffer[1])) << 16) |
                            (size_t(std::uint8_t(buffer[2])) << 8) | size_t(std::uint8_t(buffer[3]));
            if (length >= 17 && buffer.size() >= 4 + length) {
                std::pair<std::uint8_t, std::string> out{std::uint8_t(buffer[4]), buffer.substr(21, length - 17)};
                buffer.erase(0, 4 + length);
                return out;
            }
        }
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 10000) <= 0) return {0, {}};
        char bytes[4096];
        ssize_t n = recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0) return {0, {}};
        buffer.append(bytes, static_cast<size_t>(n));
    }
}

// Says hello (after the ticket, when one came first) and reports whether the daemon welcomed it.
const char* tryHello(int fd)
{
    std::string buffer;
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, 10000) > 0) {
        auto first = next(fd, buffer);
        if (first.first == 0) return "closed";
        if (first.first == admitted && !sendAll(fd, frame(ticket, first.second))) return "closed";
    }
    if (!sendAll(fd, frame(hello, R"({"version":3})"))) return "closed";
    for (;;) {
        auto got = next(fd, buffer);
        if (got.first == 0) return "closed";
        if (got.first == welcome) return "welcome";
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const pid_t daemon = static_cast<pid_t>(std::atoi(argv[1]));
    const char* socketPath = argv[2];
    const char* app = argv[3];
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(socketPath) >= sizeof address.sun_path) return 2;
    std::strcpy(address.sun_path, socketPath);
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return 2;

    // The app inherits the connection too, under a descriptor it never uses: to anyone who can see only
    // the app, the app alone holds it.
    // Kept clear of descriptor 3, where the app's channel goes.
    const int made = socket(AF_UNIX, SOCK_STREAM, 0);
    const int kept = fcntl(made, F_DUPFD, 10);
    close(made);
    int channel[2];
    if (kept < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return 2;
    if (kill(daemon, SIGSTOP) != 0) return 2;
    for (int i = 0; i < 2000 && processState(daemon) != 'T'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (processState(daemon) != 'T') return 2;

    char* const childArgv[] = {const_cast<char*>(app), const_cast<char*>(socketPath), nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char* const childEnv[] = {path, nullptr};
    pid_t child = fork();
    if (child == 0) {
        if (connect(kept, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(126);
        if (dup2(channel[1], 3) != 3) _exit(126);
        execve(app, childArgv, childEnv);
        _exit(127);
    }
    close(channel[1]);
    // The app says it made its own connection: it runs in the process that connected the kept one.
    char status = 1;
    bool running = child > 0 && recv(channel[0], &status, 1, 0) == 1 && status == 0;
    kill(daemon, SIGCONT);
    if (!running) return 2;

    std::printf("borrowed: %s\n", tryHello(kept));
    close(kept);
    // The app's relay passes on everything after its ticket: its hello is answered with a welcome.
    std::string buffer;
    const bool welcomed = sendAll(channel[0], frame(hello, R"({"version":3})")) && [&] {
        for (;;) {
            auto got = next(channel[0], buffer);
            if (got.first == 0) return false;
            if (got.first == welcome) return true;
        }
    }();
    std::printf("app: %s\n", welcomed ? "welcome" : "closed");
    std::fflush(stdout);
    close(channel[0]);
    // The app's relay ends with the channel; one still waiting for the daemon is ended (bounded).
    int ended;
    for (int i = 0; i < 1000 && waitpid(child, &ended, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(child, &ended, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &ended, 0);
    }
    return 0;
}
