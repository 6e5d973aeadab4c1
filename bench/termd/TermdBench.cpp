// termd-bench: the same output through a raw pty, corvalune-termd to an attached client, dtach and tmux
// (control mode); keystroke echo round trips, idle and while another tab floods; attach with a full replay;
// the daemon's memory per idle session and with 30 full replays. Figures print as ratios to the raw pty.
//
// Every producer runs `stty -opost -echo; cat <file>` on its pty, so each path carries exactly the file.

#include "TermdFixture.hpp"
#include "bench/BenchSupport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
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

double tmuxThroughput(const fs::path& file, const fs::path& folder)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    std::string command = producer(file, "sleep 1");
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        setenv("TMUX_TMPDIR", folder.c_str(), 1);
        unsetenv("TMUX");
        execlp("tmux", "tmux", "-L", "termd-bench", "-f", "/dev/null", "-C", "new-session", "-x", "80", "-y", "24",
               command.c_str(), nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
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
    close(in[1]); // the client leaves; the server ends with its session
    fclose(stream);
    reap(pid);
    return got >= floodSize ? taken : -1;
}

// Output bytes of one session until `size` came; seconds, or negative on a short count.
double drainSession(FrameClient& client, const Uuid& tab, std::size_t size, Clock::time_point start)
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
    FrameClient app(daemon);
    app.hello();
    Uuid tab = newSession();
    std::string emit = scriptFile(daemon, "flood-once.sh", producer(file, "sleep 1"));
    auto start = Clock::now();
    if (!app.create(tab, daemon, 80, 24, emit)) return -1;
    return drainSession(app, tab, floodSize, start);
}

// The first frame that matches; the others are read and let go, as the app renders output and forgets it.
// FrameClient::waitFor keeps every skipped frame and all output text, which over a flood or 20 replays is
// hundreds of megabytes copied and regrown: the client, not the daemon, was then the slow side.
std::optional<Frame> nextMatching(FrameClient& client, const std::function<bool(const Frame&)>& match, Millis timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto frame = client.next(left);
        if (!frame || match(*frame)) return frame;
    }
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

Percentiles rawEcho()
{
    int primary;
    pid_t pid = spawnOnPty({"/bin/sh", "-c", "stty raw -echo; exec cat"}, &primary);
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

Percentiles daemonEcho(FrameClient& app, const Uuid& tab)
{
    std::vector<double> samples;
    for (int i = 0; i < echoSamples; ++i) {
        char key = static_cast<char>('a' + i % 26);
        auto start = Clock::now();
        app.send(Frame(Kind::input, tab, Bytes{static_cast<std::uint8_t>(key)}));
        auto echoed = nextMatching(
            app,
            [&](const Frame& f) {
                return f.kind == Kind::output && f.session == tab &&
                       std::find(f.payload.begin(), f.payload.end(), key) != f.payload.end();
            },
            5s);
        if (!echoed) break;
        samples.push_back(seconds(start));
    }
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

void printRatio(const char* name, double value, double raw, const char* unit)
{
    if (value < 0) {
        std::printf("%-44s   (failed)\n", name);
        return;
    }
    std::printf("%-44s %10.3f %-4s  %6.2fx raw\n", name, value, unit, raw > 0 ? value / raw : 0.0);
}

} // namespace

int main()
{
    bench::useStagedTree(CORVALUNE_BENCH_STAGE);
    TermdProcess daemon;
    fs::path flood = daemon.root() / "flood.txt";
    fs::path replay = daemon.root() / "replay.txt";
    bench::writeFloodData(flood, floodSize, 7);
    bench::writeFloodData(replay, replaySize, 7);
    if (!daemon.start()) {
        std::fprintf(stderr, "the daemon did not start; log: %s\n", daemon.logPath().c_str());
        return 1;
    }

    std::printf("Throughput: %zu MiB through each path (best of 3, seconds; lower is better)\n", floodSize >> 20);
    auto best = [](auto run) {
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            double t = run();
            if (t > 0 && (best < 0 || t < best)) best = t;
        }
        return best;
    };
    double raw = best([&] { return rawThroughput(flood); });
    double termd = best([&] { return daemonThroughput(daemon, flood); });
    double dtach = best([&] { return dtachThroughput(flood, daemon.root()); });
    double tmux = best([&] { return tmuxThroughput(flood, daemon.root()); });
    printRatio("raw pseudo-terminal", raw, raw, "s");
    printRatio("corvalune-termd to an attached client", termd, raw, "s");
    printRatio("dtach", dtach, raw, "s");
    printRatio("tmux control mode", tmux, raw, "s");
    if (raw > 0 && termd > 0) {
        std::printf("  termd throughput: %.0f MiB/s, %.2fx of raw (target >= 0.8x)\n", floodSize / termd / 1048576,
                    raw / termd);
    }

    std::printf("\nEcho round trip (%d keystrokes, milliseconds)\n", echoSamples);
    Percentiles rawEchoTimes = rawEcho();
    // The throughput runs of the other programs can outlast the daemon's idle time.
    if (!daemon.running() && !daemon.start()) return 1;
    FrameClient app(daemon);
    app.hello();
    Uuid echoTab = newSession();
    std::string echoer = scriptFile(daemon, "echo.sh", "stty raw -echo; exec cat");
    app.create(echoTab, daemon, 80, 24, echoer);
    std::this_thread::sleep_for(300ms);
    Percentiles idle = daemonEcho(app, echoTab);
    Uuid floodTab = newSession();
    std::string flooder =
        scriptFile(daemon, "flood.sh", "stty -opost -echo; while :; do cat '" + flood.string() + "'; done");
    app.create(floodTab, daemon, 80, 24, flooder);
    std::this_thread::sleep_for(300ms);
    Percentiles busy = daemonEcho(app, echoTab);
    app.send(Frame(Kind::close, floodTab));
    std::printf("%-44s p50 %7.3f  p99 %7.3f\n", "raw pseudo-terminal", rawEchoTimes.p50 * 1e3, rawEchoTimes.p99 * 1e3);
    std::printf("%-44s p50 %7.3f  p99 %7.3f  (p99 %.2fx raw; target < 2 ms)\n", "corvalune-termd, idle", idle.p50 * 1e3,
                idle.p99 * 1e3, rawEchoTimes.p99 > 0 ? idle.p99 / rawEchoTimes.p99 : 0);
    std::printf("%-44s p50 %7.3f  p99 %7.3f  (p99 %.2fx raw; target < 10 ms)\n",
                "corvalune-termd, another tab flooding", busy.p50 * 1e3, busy.p99 * 1e3,
                rawEchoTimes.p99 > 0 ? busy.p99 / rawEchoTimes.p99 : 0);
    nextMatching(
        app, [&](const Frame& f) { return f.kind == Kind::exited && f.session == floodTab; }, 10s);

    std::printf("\nAttach with a full replay (20 attaches, milliseconds; target < 50 ms)\n");
    Uuid replayTab = newSession();
    std::string emit = scriptFile(daemon, "emit.sh", producer(replay, "exec sleep 100000"));
    app.create(replayTab, daemon, 80, 24, emit);
    drainSession(app, replayTab, replaySize, Clock::now());
    {
        FrameClient viewer(daemon);
        std::vector<double> attaches;
        for (int i = 0; i < 20; ++i) {
            auto start = Clock::now();
            viewer.send(Frame(Kind::attach, replayTab));
            auto done = [&](const Frame& f) { return f.kind == Kind::replayDone && f.session == replayTab; };
            if (!nextMatching(viewer, done, 10s)) break;
            attaches.push_back(seconds(start));
        }
        auto p = percentiles(attaches);
        std::printf("%-44s p50 %7.3f  max %7.3f\n", "attach to replayDone", p.p50 * 1e3,
                    attaches.empty() ? 0 : *std::max_element(attaches.begin(), attaches.end()) * 1e3);
    }
    app.close();
    daemon.kill();

    std::printf("\nMemory of the daemon (resident, KiB)\n");
    TermdProcess fresh;
    if (!fresh.start()) return 1;
    FrameClient owner(fresh);
    owner.hello();
    std::this_thread::sleep_for(500ms);
    long base = residentKiB(fresh.pid());
    std::string idleShell = scriptFile(fresh, "idle.sh", "exec sleep 100000");
    for (int i = 0; i < 30; ++i) owner.create(newSession(), fresh, 80, 24, idleShell);
    std::this_thread::sleep_for(1500ms);
    long idleSessions = residentKiB(fresh.pid());
    std::printf("%-44s %8ld\n", "baseline with one client", base);
    std::printf("%-44s %8ld  (target < 256 KiB)\n", "added per idle session (30 sessions)", (idleSessions - base) / 30);
    owner.close();
    fresh.kill();

    TermdProcess replays;
    if (!replays.start()) return 1;
    FrameClient viewer(replays);
    viewer.hello();
    std::string full = scriptFile(replays, "full.sh", producer(replay, "exec sleep 100000"));
    for (int i = 0; i < 30; ++i) viewer.create(newSession(), replays, 80, 24, full);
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
