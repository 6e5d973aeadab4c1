// termd-bench: the same output through a raw pty, corvalune-termd to an attached client, a minimal one-hop
// relay, dtach and tmux (control mode); keystroke echo round trips, idle and while another tab floods; attach with a full replay;
// the daemon's memory per idle session and with 30 full replays. Figures print as ratios to the raw pty.
//
// Every producer runs `stty -opost -echo; cat <file>` on its pty, so each path carries exactly the file.

#include "HandOver.hpp"
#include "TermdFixture.hpp"
#include "bench/BenchSupport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

using namespace corvalune;
using namespace corvalune::test;
using bench::Clock;
using bench::seconds;
using TermProtocol::Frame;
using TermProtocol::Kind;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t floodSize = 64u * 1024 * 1024;
constexpr std::size_t replaySize = 2u * 1024 * 1024 + 64 * 1024;
constexpr int echoSamples = 500;

std::string producer(const fs::path& file, const std::string& after)
{
    return "stty -opost -echo; cat '" + file.string() + "'; " + after;
}

// A child on a fresh pty running /bin/sh -c command; the primary side is returned.
pid_t spawnOnPty(const std::vector<std::string>& argv, int* primary, bool rawOuter = false)
{
    int secondary;
    if (openpty(primary, &secondary, nullptr, nullptr, nullptr) != 0) return -1;
    if (rawOuter) {
        termios mode{};
        tcgetattr(secondary, &mode);
        cfmakeraw(&mode);
        tcsetattr(secondary, TCSANOW, &mode);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(secondary, TIOCSCTTY, 0);
        dup2(secondary, 0);
        dup2(secondary, 1);
        dup2(secondary, 2);
        if (secondary > 2) close(secondary);
        close(*primary);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(secondary);
    return pid;
}

// Reads a pty until `size` bytes came (or it closed); seconds taken, or a negative value on a short read.
double drainPty(int primary, std::size_t size, Clock::time_point start)
{
    static std::vector<char> buffer(1 << 20);
    std::size_t got = 0;
    while (got < size) {
        pollfd watch{primary, POLLIN, 0};
        if (poll(&watch, 1, 30000) <= 0) break;
        ssize_t n = read(primary, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    double taken = seconds(start);
    return got >= size ? taken : -1;
}

void reap(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

double rawThroughput(const fs::path& file)
{
    auto start = Clock::now();
    int primary;
    pid_t pid = spawnOnPty({"/bin/sh", "-c", producer(file, "sleep 1")}, &primary);
    double taken = drainPty(primary, floodSize, start);
    reap(pid);
    close(primary);
    return taken;
}

// The least any relay between a pty and a client does: a forked reader blocks on the pty, reads what is there
// and writes it as one output frame into a unix socket; the client walks the frames' headers. What the daemon
// can at best reach with one hop and one thread.
double relayThroughput(const fs::path& file)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    auto start = Clock::now();
    pid_t relay = fork();
    if (relay == 0) {
        close(pair[0]);
        int primary;
        pid_t producerPid = spawnOnPty({"/bin/sh", "-c", producer(file, "sleep 1")}, &primary);
        static std::uint8_t buffer[64 * 1024];
        Bytes header;
        const Uuid tab = newSession();
        for (;;) {
            ssize_t n = read(primary, buffer, sizeof buffer); // blocks until the pty has output
            if (n <= 0) break;
            header.clear();
            TermProtocol::Frame::appendHeader(header, Kind::output, tab, static_cast<std::size_t>(n));
            iovec pieces[2] = {{header.data(), header.size()}, {buffer, static_cast<std::size_t>(n)}};
            std::size_t left = header.size() + static_cast<std::size_t>(n);
            while (left > 0) {
                ssize_t sent = writev(pair[1], pieces, 2);
                if (sent <= 0) _exit(1);
                left -= static_cast<std::size_t>(sent);
                for (iovec& piece : pieces) {
                    std::size_t take = std::min(piece.iov_len, static_cast<std::size_t>(sent));
                    piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + take;
                    piece.iov_len -= take;
                    sent -= static_cast<ssize_t>(take);
                }
            }
        }
        kill(producerPid, SIGKILL);
        _exit(0);
    }
    close(pair[1]);
    static std::vector<std::uint8_t> buffer(1 << 20);
    std::size_t got = 0, held = 0;
    while (got < floodSize) {
        ssize_t n = read(pair[0], buffer.data() + held, buffer.size() - held);
        if (n <= 0) break;
        held += static_cast<std::size_t>(n);
        std::size_t at = 0;
        constexpr std::size_t overhead = TermProtocol::lengthSize + TermProtocol::headerSize;
        while (held - at >= overhead) {
            const std::uint8_t* p = buffer.data() + at;
            std::size_t length =
                (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
            std::size_t frame = TermProtocol::lengthSize + length;
            if (held - at < frame) break;
            got += length - TermProtocol::headerSize;
            at += frame;
        }
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
    }
    double taken = seconds(start);
    close(pair[0]);
    reap(relay);
    return got >= floodSize ? taken : -1;
}

double dtachThroughput(const fs::path& file, const fs::path& folder)
{
    auto start = Clock::now();
    int primary;
    std::string socket = (folder / "dtach.sock").string();
    pid_t pid = spawnOnPty({"dtach", "-A", socket, "-r", "none", "-z", "/bin/sh", "-c", producer(file, "sleep 1")},
                           &primary, true);
    double taken = drainPty(primary, floodSize, start);
    reap(pid);
    close(primary);
    return taken;
}

// tmux control mode escapes bytes below space and the backslash as three octal digits.
std::size_t decodedLength(const std::string& line)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < line.size(); ++i, ++n) {
        if (line[i] == '\\' && i + 3 < line.size() + 1) i += 3;
    }
    return n;
}

// tmux in control mode on its own server, running `command` in its first pane; its commands go to *in and its
// notifications come from *out.
pid_t tmuxControl(const fs::path& folder, const char* server, const std::string& command, int* in, int* out)
{
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        setenv("TMUX_TMPDIR", folder.c_str(), 1);
        unsetenv("TMUX");
        execlp("tmux", "tmux", "-L", server, "-f", "/dev/null", "-C", "new-session", "-x", "80", "-y", "24",
               command.c_str(), nullptr);
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    *in = input[1];
    *out = output[0];
    return pid;
}

double tmuxThroughput(const fs::path& file, const fs::path& folder)
{
    int in, out;
    auto start = Clock::now();
    pid_t pid = tmuxControl(folder, "termd-bench", producer(file, "sleep 1"), &in, &out);
    if (pid < 0) return -1;
    FILE* stream = fdopen(out, "r");
    std::size_t got = 0;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (got < floodSize) {
        ssize_t n = getline(&line, &capacity, stream);
        if (n <= 0) break;
        std::string text(line, static_cast<std::size_t>(n));
        if (!text.starts_with("%output ")) continue;
        auto space = text.find(' ', 8);
        if (space == std::string::npos) continue;
        std::string payload = text.substr(space + 1);
        if (!payload.empty() && payload.back() == '\n') payload.pop_back();
        got += decodedLength(payload);
    }
    double taken = seconds(start);
    free(line);
    close(in); // the client leaves; the server ends with its session
    fclose(stream);
    reap(pid);
    return got >= floodSize ? taken : -1;
}

// The app's side of a connection, read directly: the client program hands its admitted connection over
// after the hello (see TermdTestClient.cpp). Frames are looked at where they lie in one buffer, as the app
// renders output without keeping it; a view is valid until the next call. What the benchmark sends goes
// through the program, since the daemon takes bytes only from the process it admitted.
class DirectClient {
public:
    struct View {
        Kind kind;
        Uuid session;
        ByteView payload;
    };

    explicit DirectClient(const TermdProcess& daemon) : buffer_(4u << 20)
    {
        // Touched once here, so no page of it is first faulted in while a figure is taken.
        std::fill(buffer_.begin(), buffer_.end(), std::uint8_t(0));
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        std::string program = daemon.clientPath().string();
        std::string socket = daemon.socketPath().string();
        char handOver[] = "--hand-over";
        char* argv[] = {program.data(), socket.data(), handOver, nullptr};
        char path[] = "PATH=/usr/bin:/bin";
        char* envp[] = {path, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        int error = posix_spawn(&program_, argv[0], &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        char status = 1;
        if (error != 0 || ::recv(pair[0], &status, 1, 0) != 1 || status != 0) {
            ::close(pair[0]);
            return;
        }
        channel_ = pair[0];
    }
    ~DirectClient() { close(); }
    DirectClient(const DirectClient&) = delete;
    DirectClient& operator=(const DirectClient&) = delete;

    // hello through the client program, which then hands the connection over; true once `welcome` came.
    bool hello()
    {
        auto bytes = TermProtocol::makeFrame(Kind::hello, TermProtocol::noSession, TermProtocol::Hello{}).encoded();
        if (channel_ < 0 || !bytes || !sendAll(channel_, *bytes)) return false;
        pollfd watch{channel_, POLLIN, 0};
        DescriptorMessage message;
        if (poll(&watch, 1, 10000) <= 0 || (fd_ = message.receive(channel_)) < 0) return false;
        return nextMatching([](const View& f) { return f.kind == Kind::welcome; }, 10s) != nullptr;
    }

    bool send(const Frame& frame)
    {
        auto bytes = frame.encoded();
        return bytes && fd_ >= 0 && channel_ >= 0 && sendAll(channel_, *bytes);
    }

    // The next frame, or null when the timeout passed or the stream ended.
    const View* next(Millis timeout)
    {
        auto deadline = Clock::now() + timeout;
        for (;;) {
            if (parse()) return &view_;
            if (fd_ < 0 || ended_) return nullptr;
            auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
            if (left.count() < 0) return nullptr;
            fill(static_cast<int>(left.count()));
        }
    }

    // The first frame that matches; the others are read and let go.
    const View* nextMatching(const std::function<bool(const View&)>& match, Millis timeout)
    {
        auto deadline = Clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
            const View* frame = next(std::max(left, Millis(0)));
            if (!frame || match(*frame)) return frame;
        }
    }

    // create with `executable` in HOME; waits for the sizeOwner that answers it.
    bool create(const Uuid& session, const TermdProcess& daemon, const std::string& executable)
    {
        TermProtocol::CreateRequest request;
        request.executable = executable;
        request.argv0 = fs::path(executable).filename().string();
        request.environment = daemon.shellEnvironment();
        request.directory = daemon.home().string();
        request.size = {80, 24};
        if (!send(TermProtocol::makeFrame(Kind::create, session, request))) return false;
        auto owner = [&](const View& f) { return f.kind == Kind::sizeOwner && f.session == session; };
        return nextMatching(owner, 10s) != nullptr;
    }

    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        if (channel_ >= 0) ::close(channel_);
        fd_ = channel_ = -1;
        reap();
    }

private:
    void reap()
    {
        if (program_ <= 0) return;
        int status;
        waitpid(program_, &status, 0);
        program_ = -1;
    }

    bool parse()
    {
        std::size_t have = end_ - start_;
        if (have < TermProtocol::lengthSize) return false;
        const std::uint8_t* at = buffer_.data() + start_;
        std::size_t body = (std::size_t(at[0]) << 24) | (std::size_t(at[1]) << 16) | (std::size_t(at[2]) << 8) | at[3];
        std::size_t whole = TermProtocol::lengthSize + body;
        if (body < TermProtocol::headerSize) {
            ended_ = true; // not the daemon's stream
            return false;
        }
        if (have < whole) {
            if (buffer_.size() < whole) buffer_.resize(whole);
            return false;
        }
        view_.kind = static_cast<Kind>(at[4]);
        view_.session = Uuid::fromBytes(at + 5);
        view_.payload =
            ByteView(at + TermProtocol::lengthSize + TermProtocol::headerSize, body - TermProtocol::headerSize);
        start_ += whole;
        return true;
    }

    void fill(int timeout)
    {
        if (start_ == end_) {
            start_ = end_ = 0;
        } else if (buffer_.size() - end_ < buffer_.size() / 4) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        pollfd watch{fd_, POLLIN, 0};
        if (poll(&watch, 1, timeout) <= 0) return;
        ssize_t n = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            ended_ = true;
        }
    }

    Bytes buffer_;
    std::size_t start_ = 0, end_ = 0;
    View view_{};
    int fd_ = -1;
    int channel_ = -1;
    pid_t program_ = -1;
    bool ended_ = false;
};

// Output bytes of one session until `size` came; seconds, or negative on a short count.
double drainSession(DirectClient& client, const Uuid& tab, std::size_t size, Clock::time_point start)
{
    std::size_t got = 0;
    while (got < size) {
        auto frame = client.next(30s);
        if (!frame) break;
        if (frame->kind == Kind::output && frame->session == tab) got += frame->payload.size();
    }
    double taken = seconds(start);
    return got >= size ? taken : -1;
}

std::string scriptFile(const TermdProcess& daemon, const std::string& name, const std::string& body)
{
    fs::path path = daemon.home() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

double daemonThroughput(TermdProcess& daemon, const fs::path& file)
{
    DirectClient app(daemon);
    app.hello();
    Uuid tab = newSession();
    std::string emit = scriptFile(daemon, "flood-once.sh", producer(file, "sleep 1"));
    auto start = Clock::now();
    if (!app.create(tab, daemon, emit)) return -1;
    return drainSession(app, tab, floodSize, start);
}

struct Percentiles {
    double p50 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> samples)
{
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Keystrokes written to a pty whose program echoes them (a raw `cat`, directly or through dtach), each timed
// until it comes back.
Percentiles ptyEcho(const std::vector<std::string>& argv, bool rawOuter)
{
    int primary;
    pid_t pid = spawnOnPty(argv, &primary, rawOuter);
    std::this_thread::sleep_for(300ms);
    std::vector<double> samples;
    char buffer[4096];
    for (int i = 0; i < echoSamples; ++i) {
        char key = static_cast<char>('a' + i % 26);
        auto start = Clock::now();
        if (write(primary, &key, 1) != 1) break;
        bool seen = false;
        while (!seen) {
            pollfd watch{primary, POLLIN, 0};
            if (poll(&watch, 1, 5000) <= 0) break;
            ssize_t n = read(primary, buffer, sizeof buffer);
            if (n <= 0) break;
            seen = std::find(buffer, buffer + n, key) != buffer + n;
        }
        if (!seen) break;
        samples.push_back(seconds(start));
    }
    reap(pid);
    close(primary);
    return percentiles(samples);
}

// Ends the session whose shell wrote its pid to `file`: its whole process group (the shell leads it).
void endSession(const fs::path& file)
{
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    if (pid > 1) killpg(pid, SIGKILL);
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Another terminal flooding on the same machine while echoes are timed: a pty read as fast as it comes.
class BackgroundFlood {
public:
    BackgroundFlood(const std::vector<std::string>& argv, bool rawOuter)
    {
        pid_ = spawnOnPty(argv, &primary_, rawOuter);
        reader_ = std::thread([this] {
            std::vector<char> buffer(1 << 16);
            while (!stop_) {
                pollfd watch{primary_, POLLIN, 0};
                if (poll(&watch, 1, 100) < 0) break;
                if ((watch.revents & POLLIN) && read(primary_, buffer.data(), buffer.size()) <= 0) break;
            }
        });
        std::this_thread::sleep_for(300ms);
    }
    ~BackgroundFlood()
    {
        stop_ = true;
        reader_.join();
        reap(pid_);
        close(primary_);
    }

private:
    int primary_ = -1;
    pid_t pid_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// Echo round trips; with `ahead`, also the bytes of other tabs' output that came before each echo: a count
// that the machine's load does not change.
Percentiles daemonEcho(DirectClient& app, const Uuid& tab, Percentiles* ahead = nullptr, double* othersRate = nullptr)
{
    std::vector<double> samples, before;
    const auto began = Clock::now();
    double othersTotal = 0;
    for (int i = 0; i < echoSamples; ++i) {
        char key = static_cast<char>('a' + i % 26);
        auto start = Clock::now();
        app.send(Frame(Kind::input, tab, Bytes{static_cast<std::uint8_t>(key)}));
        std::size_t others = 0;
        auto echoed = app.nextMatching(
            [&](const DirectClient::View& f) {
                if (f.kind == Kind::output && f.session != tab) others += f.payload.size();
                return f.kind == Kind::output && f.session == tab &&
                       std::find(f.payload.begin(), f.payload.end(), key) != f.payload.end();
            },
            5s);
        if (!echoed) break;
        samples.push_back(seconds(start));
        before.push_back(static_cast<double>(others));
        othersTotal += static_cast<double>(others);
    }
    if (othersRate) *othersRate = othersTotal / seconds(began);
    if (ahead) *ahead = percentiles(before);
    return percentiles(samples);
}

long residentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// What the daemon has spent so far: CPU time of all its threads (the scheduler's nanoseconds, not ticks), its
// context switches, and its read() calls with their bytes (pty and socket reads; sends are not counted there).
struct DaemonCounts {
    double cpu = 0;
    long switches = 0;
    long reads = 0;
    long readBytes = 0;
};

DaemonCounts countsOf(pid_t pid)
{
    DaemonCounts counts;
    fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        counts.cpu += ns * 1e-9;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                counts.switches += std::atol(line.c_str() + line.find(':') + 1);
            }
        }
    }
    std::ifstream io(proc / "io");
    for (std::string name, value; io >> name >> value;) {
        if (name == "syscr:") counts.reads = std::atol(value.c_str());
        if (name == "rchar:") counts.readBytes = std::atol(value.c_str());
    }
    return counts;
}

// Keystrokes typed into a tmux pane through control mode (send-keys), each timed until the pane's %output
// line brings it back; with `floodCommand`, a second window floods the same control connection meanwhile.
// Each run has a server of its own: kill-server ends the last one only some time after it was asked to.
Percentiles tmuxEcho(const fs::path& folder, const char* server, const std::string& floodCommand)
{
    int in, out;
    pid_t pid = tmuxControl(folder, server, "stty raw -echo; exec cat", &in, &out);
    if (pid < 0) return {};
    auto command = [&](const std::string& text) { return write(in, text.data(), text.size()) > 0; };
    std::this_thread::sleep_for(300ms);
    if (!floodCommand.empty()) {
        command("new-window -d '" + floodCommand + "'\n");
        std::this_thread::sleep_for(300ms);
    }
    std::vector<double> samples;
    std::string pending;
    char buffer[1 << 16];
    for (int i = 0; i < echoSamples; ++i) {
        char key = static_cast<char>('a' + i % 26);
        auto start = Clock::now();
        if (!command(std::string("send-keys -t %0 -l ") + key + "\n")) break;
        bool seen = false;
        // The flood's lines keep coming whether or not the key does: the wait for it is bounded on its own.
        while (!seen && seconds(start) < 5) {
            pollfd watch{out, POLLIN, 0};
            if (poll(&watch, 1, 5000) <= 0) break;
            ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; !seen && (end = pending.find('\n')) != std::string::npos;) {
                std::string_view line(pending.data(), end);
                seen = line.starts_with("%output %0 ") && line.find(key, 11) != std::string_view::npos;
                pending.erase(0, end + 1);
            }
        }
        if (!seen) break;
        samples.push_back(seconds(start));
    }
    // The server goes with its panes only once it has read the command: wait for the client's end of stream.
    command("kill-server\n");
    for (auto end = Clock::now() + 5s; Clock::now() < end;) {
        pollfd watch{out, POLLIN, 0};
        if (poll(&watch, 1, 100) > 0 && read(out, buffer, sizeof buffer) <= 0) break;
    }
    close(in);
    close(out);
    reap(pid);
    return percentiles(samples);
}

struct Figures {
    double throughput = -1; // seconds for the flood, best of 3
    Percentiles idle, busy;
    Percentiles ahead; // bytes of the flooding tab received before each echo under flood
    double floodWhileTyping = 0; // that tab's output meanwhile, bytes per second
    double attachNew = -1, attachWarm = -1; // medians, seconds
    // The daemon's own counts per MiB of the three floods; `measured` false for figures quoted, not run.
    bool measured = false;
    double cpuPerMiB = 0, switchesPerMiB = 0, readsPerMiB = 0, bytesPerRead = 0;
};

struct Files {
    fs::path flood, replay;
};

const std::string echoer = "stty raw -echo; exec cat";
std::string flooder(const Files& files)
{
    return "stty -opost -echo; while :; do cat '" + files.flood.string() + "'; done";
}

template <class Run>
double bestOf3(Run run)
{
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        double t = run();
        if (t > 0 && (best < 0 || t < best)) best = t;
    }
    return best;
}

// Throughput with the daemon's own counts over it.
void daemonFlood(TermdProcess& daemon, const Files& files, Figures& figures)
{
    DaemonCounts before = countsOf(daemon.pid());
    figures.throughput = bestOf3([&] { return daemonThroughput(daemon, files.flood); });
    DaemonCounts after = countsOf(daemon.pid());
    double mib = 3.0 * static_cast<double>(floodSize >> 20);
    figures.measured = true;
    figures.cpuPerMiB = (after.cpu - before.cpu) * 1e3 / mib;
    figures.switchesPerMiB = static_cast<double>(after.switches - before.switches) / mib;
    figures.readsPerMiB = static_cast<double>(after.reads - before.reads) / mib;
    long reads = after.reads - before.reads;
    figures.bytesPerRead = reads > 0 ? static_cast<double>(after.readBytes - before.readBytes) / reads : 0;
}

// The daemon from `stage` (a tree holding libexec/corvalune-terminal/corvalune-termd): throughput, echo idle
// and while another of its tabs floods the same client, attach with a full replay.
Uuid idleEchoes(TermdProcess& daemon, DirectClient& app, Figures& figures)
{
    Uuid echoTab = newSession();
    app.create(echoTab, daemon, scriptFile(daemon, "echo.sh", echoer));
    std::this_thread::sleep_for(300ms);
    figures.idle = daemonEcho(app, echoTab);
    return echoTab;
}

// Echoes idle, then while another tab of the same client floods.
void echoes(TermdProcess& daemon, DirectClient& app, const Files& files, Figures& figures)
{
    Uuid echoTab = idleEchoes(daemon, app, figures);
    Uuid floodTab = newSession();
    app.create(floodTab, daemon, scriptFile(daemon, "flood.sh", flooder(files)));
    std::this_thread::sleep_for(300ms);
    figures.busy = daemonEcho(app, echoTab, &figures.ahead, &figures.floodWhileTyping);
    app.send(Frame(Kind::close, floodTab));
    app.nextMatching([&](const DirectClient::View& f) { return f.kind == Kind::exited && f.session == floodTab; }, 10s);
}

// What one run measures: everything, or only one kind of figure (for a profiler or a syscall count).
enum class Only { all, flood, echo, idle, attach };

std::optional<Figures> measureDaemon(const std::string& stage, const Files& files, Only only)
{
    ::setenv("CORVALUNE_STAGE", stage.c_str(), 1);
    TermdProcess daemon;
    if (!daemon.start()) {
        std::fprintf(stderr, "the daemon did not start; log: %s\n", daemon.logPath().c_str());
        return std::nullopt;
    }
    std::fprintf(stderr, "daemon %s: pid %d\n", stage.c_str(), static_cast<int>(daemon.pid()));
    Figures figures;
    if (only == Only::all || only == Only::flood) daemonFlood(daemon, files, figures);
    if (only == Only::flood) return figures;

    DirectClient app(daemon);
    app.hello();
    if (only == Only::idle) {
        idleEchoes(daemon, app, figures);
        return figures;
    }
    if (only == Only::all || only == Only::echo) echoes(daemon, app, files, figures);
    if (only == Only::echo) return figures;

    Uuid replayTab = newSession();
    app.create(replayTab, daemon, scriptFile(daemon, "emit.sh", producer(files.replay, "exec sleep 100000")));
    drainSession(app, replayTab, replaySize, Clock::now());
    // 20 attaches each on the same connection (re-attach), then each on a new one: the app's first attach after
    // it starts, when the daemon's side of the connection holds nothing yet.
    auto attachOnce = [&](DirectClient& viewer) {
        auto start = Clock::now();
        viewer.send(Frame(Kind::attach, replayTab));
        auto done = [&](const DirectClient::View& f) { return f.kind == Kind::replayDone && f.session == replayTab; };
        return viewer.nextMatching(done, 10s) ? seconds(start) : -1.0;
    };
    std::vector<double> warm, newConnection;
    DirectClient attacher(daemon);
    attacher.hello();
    for (double taken; warm.size() < 20 && (taken = attachOnce(attacher)) >= 0;) warm.push_back(taken);
    for (double taken = 0; newConnection.size() < 20 && taken >= 0;) {
        DirectClient newcomer(daemon);
        if (!newcomer.hello()) break;
        if ((taken = attachOnce(newcomer)) >= 0) newConnection.push_back(taken);
    }
    if (!warm.empty()) figures.attachWarm = percentiles(warm).p50;
    if (!newConnection.empty()) figures.attachNew = percentiles(newConnection).p50;
    app.close();
    return figures;
}

// The daemon as measured before this work, from outside, on four cores (the middle of the ranges given).
constexpr double quotedThroughputRatio = 0.86;
Figures quotedBefore()
{
    Figures figures;
    figures.idle = {100e-6, 1549e-6};
    figures.busy = {862e-6, 4449e-6};
    figures.attachNew = 15.2e-3;
    figures.cpuPerMiB = 4.8;
    return figures;
}

void printCounts(const char* name, const Figures& figures)
{
    if (!figures.measured) return;
    std::printf("%-32s CPU %6.2f ms/MiB   %6.0f context switches/MiB   %6.0f reads/MiB of %6.0f bytes\n", name,
                figures.cpuPerMiB, figures.switchesPerMiB, figures.readsPerMiB, figures.bytesPerRead);
    if (figures.ahead.p99 > 0) {
        std::printf("%-32s another tab's output ahead of an echo: p50 %.0f KiB, p99 %.0f KiB; that tab's flood "
                    "meanwhile %.0f MiB/s\n",
                    "", figures.ahead.p50 / 1024, figures.ahead.p99 / 1024, figures.floodWhileTyping / (1 << 20));
    }
}

// One row: p50/p99 in microseconds with p99 as a ratio to the raw pty's, attach in milliseconds, throughput as
// a ratio to raw (1.00 = as fast as a raw pty).
void printRow(const char* name, const Figures& figures, const Figures& raw, double rawThroughput)
{
    auto ratio = [](double value, double base) { return value > 0 && base > 0 ? value / base : 0.0; };
    std::printf("%-32s %5.0f/%6.0f %5.1fx  %5.0f/%6.0f %5.1fx", name, figures.idle.p50 * 1e6, figures.idle.p99 * 1e6,
                ratio(figures.idle.p99, raw.idle.p99), figures.busy.p50 * 1e6, figures.busy.p99 * 1e6,
                ratio(figures.busy.p99, raw.busy.p99));
    if (figures.attachNew > 0) {
        std::printf("  %7.2f", figures.attachNew * 1e3);
    } else {
        std::printf("  %7s", "-");
    }
    if (figures.throughput > 0) {
        std::printf("  %5.2fx", ratio(rawThroughput, figures.throughput));
    } else if (figures.measured || &figures == &raw) {
        std::printf("  %6s", "failed");
    } else {
        std::printf("  %6s", "-");
    }
    if (figures.cpuPerMiB > 0) std::printf("  %6.2f", figures.cpuPerMiB);
    std::printf("\n");
}

} // namespace

// termd-bench [--flood | --echo | --idle | --attach]: with an option only the daemons' floods and their counts,
// only their echoes (--idle: only those without a flood) or only their attaches, for a profiler or a syscall count attached to the pid printed on
// standard error. TERMD_BENCH_BEFORE names the stage of an earlier daemon to measure beside
// this one; without it the figures measured before are quoted.
int main(int argc, char** argv)
{
    bench::useStagedTree(CORVALUNE_BENCH_STAGE);
    const std::string mode = argc > 1 ? argv[1] : "";
    const Only only = mode == "--flood"    ? Only::flood
                      : mode == "--echo"   ? Only::echo
                      : mode == "--idle"   ? Only::idle
                      : mode == "--attach" ? Only::attach
                                           : Only::all;
    const std::string stage = std::getenv("CORVALUNE_STAGE");
    const char* beforeStage = std::getenv("TERMD_BENCH_BEFORE");
    fs::path folder = fs::temp_directory_path() / "termd-bench-XXXXXX";
    std::string pattern = folder.string();
    if (!mkdtemp(pattern.data())) return 1;
    folder = pattern;
    Files files{folder / "flood.txt", folder / "replay.txt"};
    bench::writeFloodData(files.flood, floodSize, 7);
    bench::writeFloodData(files.replay, replaySize, 7);
    struct Cleanup {
        fs::path folder;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{folder};

    Figures raw, dtach, tmux;
    const bool floods = only == Only::all || only == Only::flood;
    double rawBest = floods ? bestOf3([&] { return rawThroughput(files.flood); }) : -1;
    raw.throughput = rawBest;
    std::optional<Figures> before = beforeStage ? measureDaemon(beforeStage, files, only) : quotedBefore();
    std::optional<Figures> now = measureDaemon(stage, files, only);
    if (!now) return 1;
    if (!beforeStage && rawBest > 0) before->throughput = rawBest / quotedThroughputRatio;
    if (only == Only::echo || only == Only::idle || only == Only::attach) {
        auto print = [](const char* name, const Figures& f) {
            std::printf("%-24s echo idle p50/p99 %5.0f/%6.0f us, under flood %5.0f/%6.0f us (%.0f/%.0f KiB ahead, "
                        "flood %.0f MiB/s), attach new/warm %.2f/%.2f ms\n",
                        name, f.idle.p50 * 1e6, f.idle.p99 * 1e6, f.busy.p50 * 1e6, f.busy.p99 * 1e6,
                        f.ahead.p50 / 1024, f.ahead.p99 / 1024, f.floodWhileTyping / (1 << 20), f.attachNew * 1e3,
                        f.attachWarm * 1e3);
        };
        if (before && beforeStage) print("termd before", *before);
        print("termd now", *now);
        return 0;
    }
    const double relayBest = floods ? bestOf3([&] { return relayThroughput(files.flood); }) : -1;
    auto printRelay = [&] {
        if (relayBest <= 0 || rawBest <= 0 || now->throughput <= 0) return;
        std::printf("  one-hop relay (one read, one frame written, one thread): throughput %.2fx raw; termd now at "
                    "%.2f of the relay's\n",
                    rawBest / relayBest, relayBest / now->throughput);
    };
    if (only == Only::flood) {
        std::printf("%zu MiB floods, best of 3: raw %.3f s, one-hop relay %.3f s", floodSize >> 20, rawBest, relayBest);
        if (before && before->measured) std::printf(", termd before %.3f s", before->throughput);
        std::printf(", termd now %.3f s\n", now->throughput);
        if (before) printCounts("termd before", *before);
        printCounts("termd now", *now);
        printRelay();
        return 0;
    }

    dtach.throughput = bestOf3([&] { return dtachThroughput(files.flood, folder); });
    tmux.throughput = bestOf3([&] { return tmuxThroughput(files.flood, folder); });
    std::vector<std::string> rawEchoer{"/bin/sh", "-c", echoer};
    std::vector<std::string> rawFlooder{"/bin/sh", "-c", flooder(files)};
    std::string dtachSocket = (folder / "dtach-echo.sock").string();
    std::string dtachFloodSocket = (folder / "dtach-flood.sock").string();
    // A dtach session outlives its client: its shell leaves its pid behind so the session can be ended.
    fs::path dtachEchoPid = folder / "dtach-echo.pid";
    fs::path dtachFloodPid = folder / "dtach-flood.pid";
    auto recordPid = [](const fs::path& file) { return "echo $$ > '" + file.string() + "'; "; };
    std::vector<std::string> dtachEchoer{
        "dtach", "-A", dtachSocket, "-r", "none", "-z", "/bin/sh", "-c", recordPid(dtachEchoPid) + echoer};
    std::vector<std::string> dtachFlooder{"dtach",   "-A",   dtachFloodSocket,
                                          "-r",      "none", "-z",
                                          "/bin/sh", "-c",   recordPid(dtachFloodPid) + flooder(files)};
    raw.idle = ptyEcho(rawEchoer, false);
    {
        BackgroundFlood other(rawFlooder, false);
        raw.busy = ptyEcho(rawEchoer, false);
    }
    dtach.idle = ptyEcho(dtachEchoer, true);
    endSession(dtachEchoPid);
    {
        BackgroundFlood other(dtachFlooder, true);
        dtach.busy = ptyEcho(dtachEchoer, true);
        endSession(dtachFloodPid);
    }
    endSession(dtachEchoPid);
    tmux.idle = tmuxEcho(folder, "termd-bench-echo", "");
    tmux.busy = tmuxEcho(folder, "termd-bench-echo-flood", flooder(files));

    std::printf("%d echoes idle and while another tab floods (p50/p99 us, p99 as a ratio to raw), attach with a "
                "full replay on a new connection (median ms), %zu MiB throughput (best of 3, ratio to raw), the "
                "daemon's CPU per MiB (ms)\n",
                echoSamples, floodSize >> 20);
    std::printf("%-32s %-20s %-20s %8s %7s %7s\n", "", "echo idle", "echo under flood", "attach", "thru", "CPU");
    printRow("raw pseudo-terminal", raw, raw, rawBest);
    if (before)
        printRow(beforeStage ? "corvalune-termd before" : "corvalune-termd before (quoted)", *before, raw, rawBest);
    printRow("corvalune-termd now", *now, raw, rawBest);
    printRow("dtach (separate sessions)", dtach, raw, rawBest);
    printRow("tmux control mode (one client)", tmux, raw, rawBest);
    std::printf("  targets for termd: idle p99 <= 500 us, flood p99 <= 1500 us, attach <= 3 ms, throughput >= 0.92x\n");
    printRelay();
    std::printf("  re-attach on the same connection: median %.2f ms\n", now->attachWarm * 1e3);
    if (before) printCounts("termd before", *before);
    printCounts("termd now", *now);

    std::printf("\nMemory of the daemon (resident, KiB)\n");
    TermdProcess fresh;
    if (!fresh.start()) return 1;
    DirectClient owner(fresh);
    owner.hello();
    std::this_thread::sleep_for(500ms);
    long base = residentKiB(fresh.pid());
    std::string idleShell = scriptFile(fresh, "idle.sh", "exec sleep 100000");
    for (int i = 0; i < 30; ++i) owner.create(newSession(), fresh, idleShell);
    std::this_thread::sleep_for(1500ms);
    long idleSessions = residentKiB(fresh.pid());
    std::printf("%-44s %8ld\n", "baseline with one client", base);
    std::printf("%-44s %8ld  (target < 256 KiB)\n", "added per idle session (30 sessions)", (idleSessions - base) / 30);
    owner.close();
    fresh.kill();

    TermdProcess replays;
    if (!replays.start()) return 1;
    DirectClient viewer(replays);
    viewer.hello();
    std::string full = scriptFile(replays, "full.sh", producer(files.replay, "exec sleep 100000"));
    for (int i = 0; i < 30; ++i) viewer.create(newSession(), replays, full);
    std::size_t got = 0;
    while (got < 30 * replaySize) {
        auto f = viewer.next(30s);
        if (!f) break;
        if (f->kind == Kind::output) got += f->payload.size();
    }
    std::this_thread::sleep_for(1500ms);
    std::printf("%-44s %8ld  (target < 92160 KiB)\n", "30 sessions with full replay", residentKiB(replays.pid()));
    viewer.close();
    replays.kill();
    return 0;
}
