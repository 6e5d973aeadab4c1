#pragma once
// Helpers for the tailnet tests (owned by the tailnet tests): run the staged bridge with pipes, read its
// lines with a generous bound so a broken build fails instead of hanging, and small loopback clients.

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tailnettest {

inline constexpr int patienceMs = 30000; // an upper bound against hangs, never a speed check

// The staged tree: CORVALUNE_STAGE, or the build's own stage folder when it is not set.
inline std::string stageDir()
{
    const char* stage = std::getenv("CORVALUNE_STAGE");
    if (stage != nullptr && *stage != '\0') return stage;
#ifdef CORVALUNE_BUILD_STAGE
    return CORVALUNE_BUILD_STAGE;
#else
    return {};
#endif
}

inline std::string stagedBridge() { return stageDir() + "/libexec/corvalune-terminal/corvalune-tailnet"; }

// A fresh folder under the system's temp folder, removed at the end unless the test failed.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvalune-tailnet-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        path = made ? made : "";
    }
    ~TempDir()
    {
        if (!keep && !path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    std::string path;
    bool keep = false;
};

inline void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Reads from `fd` until end of input or `patienceMs` without progress.
inline std::string readToEnd(int fd)
{
    std::string all;
    char chunk[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, patienceMs) <= 0) return all;
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return all;
        all.append(chunk, static_cast<std::size_t>(n));
    }
}

// The bridge as a child process with pipes on its three standard descriptors.
// The next line on `fd` without its line feed, with what was read beyond it kept in `buffer`; none at end
// of input or after `timeoutMs` without one.
inline std::optional<std::string> readLineFrom(int fd, std::string& buffer, int timeoutMs = patienceMs)
{
    for (;;) {
        if (auto feed = buffer.find('\n'); feed != std::string::npos) {
            std::string line = buffer.substr(0, feed);
            buffer.erase(0, feed + 1);
            return line;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

class BridgeProcess {
public:
    BridgeProcess(const std::vector<std::string>& args, bool standIn = true)
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv{stagedBridge()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // A clean environment: only what the sanitizers and the stand-in need.
        std::vector<std::string> env{"PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        if (standIn) env.push_back("CORVALUNE_TAILNET_STANDIN=1");
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input = in[1];
        output = out[0];
        errors = err[0];
    }

    ~BridgeProcess()
    {
        closeInput();
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0) ::close(output);
        if (errors >= 0) ::close(errors);
    }

    void send(const std::string& text) { writeAll(input, text); }

    void closeInput()
    {
        if (input >= 0) ::close(input);
        input = -1;
    }

    // The next line of standard output without its line feed; none at end of output or after
    // `timeoutMs` without one.
    std::optional<std::string> readLine(int timeoutMs = patienceMs) { return readLineFrom(output, buffer_, timeoutMs); }

    // Reads lines until one contains `needle`; every line read is kept in `seen`.
    std::optional<std::string> readLineContaining(const std::string& needle)
    {
        while (auto line = readLine()) {
            seen.push_back(*line);
            if (line->find(needle) != std::string::npos) return line;
        }
        return std::nullopt;
    }

    std::string restOfOutput() { return buffer_ + readToEnd(output); }
    std::string allErrors() { return readToEnd(errors); }

    // The exit status, or -1 for a process that did not exit normally (or not within the patience).
    int wait()
    {
        if (pid <= 0) return -1;
        for (int waited = 0; waited < patienceMs; waited += 20) {
            int status = 0;
            pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(20000);
        }
        return -1;
    }

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int errors = -1;
    bool reaped = false;
    std::vector<std::string> seen;

private:
    std::string buffer_;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A connected TCP socket to 127.0.0.1:port, or -1.
inline int connectLoopback(unsigned short port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "http://127.0.0.1:<port>/<path>" split into port and path.
inline bool splitLoopbackUrl(const std::string& url, unsigned short& port, std::string& path)
{
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return false;
    auto slash = url.find('/', prefix.size());
    if (slash == std::string::npos) return false;
    port = static_cast<unsigned short>(std::stoi(url.substr(prefix.size(), slash - prefix.size())));
    path = url.substr(slash);
    return true;
}

// An HTTP/1.0 GET of a loopback address; the whole answer, head and body.
inline std::string httpGet(const std::string& url)
{
    unsigned short port = 0;
    std::string path;
    if (!splitLoopbackUrl(url, port, path)) return {};
    int fd = connectLoopback(port);
    if (fd < 0) return {};
    writeAll(fd, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    std::string answer = readToEnd(fd);
    ::close(fd);
    return answer;
}

// The loopback port of the stand-in's tailnet side, as it published it in its state folder.
inline unsigned short standInTailnetPort(const std::string& dir, const std::string& tailnetPort)
{
    std::string text = readFile(dir + "/standin-tailnet-" + tailnetPort);
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return 0;
    return static_cast<unsigned short>(std::atoi(text.c_str() + colon + 1));
}

// The value of a text key of a status line; empty when it is missing.
inline std::string jsonText(const std::string& line, const std::string& key)
{
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains(key) || !value[key].is_string()) return {};
    return value[key].get<std::string>();
}

} // namespace tailnettest
