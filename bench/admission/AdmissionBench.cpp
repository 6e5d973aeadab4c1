// admission-bench: how long the daemon takes to admit the app (from the client's connect until the daemon's
// admission ticket reaches it), and a tab's echo round trip while other clients are being admitted, first
// beside an idle machine and then with 2,000 processes of the same user holding 200 descriptors each. Both
// figures should not move: admission looks only at the connecting process.

#include "TermdFixture.hpp"
#include "bench/BenchSupport.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace corvalune;
using namespace corvalune::test;
using bench::Clock;
using bench::seconds;
using TermProtocol::Frame;
using TermProtocol::Kind;

namespace {

constexpr int crowd = 2000;
constexpr int descriptorsEach = 200;
constexpr int admissions = 100;
constexpr int echoes = 300;

struct Percentiles {
    double p50 = 0, p99 = 0, worst = 0;
};

Percentiles percentiles(std::vector<double> samples)
{
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)],
            samples.back()};
}

// Processes of this user, each holding `descriptors` descriptors, until the object ends.
class Crowd {
public:
    Crowd(int processes, int descriptors)
    {
        int hold[2], ready[2];
        if (pipe2(hold, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) return;
        release_ = hold[1];
        for (int i = 0; i < processes; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(hold[1]);
                close(ready[0]);
                for (int d = 0; d < descriptors; ++d) fcntl(hold[0], F_DUPFD, 10);
                char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(1);
                close(ready[1]);
                while (read(hold[0], &byte, 1) < 0) {}
                _exit(0);
            }
            if (pid > 0) pids_.push_back(pid);
        }
        close(hold[0]);
        close(ready[1]);
        // Measured only once every process holds its descriptors and waits.
        char byte;
        for (std::size_t got = 0; got < pids_.size() && read(ready[0], &byte, 1) == 1;) ++got;
        close(ready[0]);
    }
    ~Crowd()
    {
        if (release_ >= 0) close(release_);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    std::size_t size() const { return pids_.size(); }

private:
    int release_ = -1;
    std::vector<pid_t> pids_;
};

// Connect until the ticket arrives, through the signed client program relaying without answering it.
Percentiles admissionTimes(const TermdProcess& daemon)
{
    std::vector<double> samples;
    for (int i = 0; i < admissions; ++i) {
        auto start = Clock::now();
        FrameClient client(daemon.clientPath(), daemon.socketPath(), std::nullopt, ClientLaunch{{}, {}, {"--raw"}});
        // The client has connected once the constructor returns; the clock restarts there.
        if (!client.connected()) break;
        start = Clock::now();
        auto admitted = client.next(30s);
        if (!admitted || admitted->kind != Kind::admitted) break;
        samples.push_back(seconds(start));
    }
    return percentiles(samples);
}

// Keys typed into a tab running `cat` while other clients are admitted one after another.
Percentiles echoDuringAdmissions(const TermdProcess& daemon, FrameClient& tab, const Uuid& session)
{
    std::atomic<bool> stop{false};
    std::thread admitting([&] {
        while (!stop) {
            FrameClient client(daemon);
            client.hello();
        }
    });
    std::vector<double> samples;
    for (int i = 0; i < echoes; ++i) {
        const std::string key = "k" + std::to_string(i) + "\n";
        auto start = Clock::now();
        if (!tab.typeText(session, key) || !tab.waitForOutput(session, key.substr(0, key.size() - 1) + "\r\n", 30s))
            break;
        samples.push_back(seconds(start));
        tab.outputOf(session).clear();
    }
    stop = true;
    admitting.join();
    return percentiles(samples);
}

void print(const char* name, const Percentiles& admission, const Percentiles& echo)
{
    std::printf("%-44s admission p50/p99/max %6.2f/%6.2f/%6.2f ms; echo while others are admitted p50/p99/max "
                "%6.2f/%6.2f/%6.2f ms\n",
                name, admission.p50 * 1e3, admission.p99 * 1e3, admission.worst * 1e3, echo.p50 * 1e3, echo.p99 * 1e3,
                echo.worst * 1e3);
}

} // namespace

int main()
{
    bench::useStagedTree(CORVALUNE_BENCH_STAGE);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < static_cast<rlim_t>(descriptorsEach + 64)) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, descriptorsEach + 64);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    TermdProcess daemon;
    if (!daemon.start()) {
        std::fprintf(stderr, "the daemon did not start:\n%s\n", daemon.log().c_str());
        return 1;
    }
    FrameClient tab(daemon);
    const Uuid session = newSession();
    if (!tab.hello() || !tab.create(session, daemon, 80, 24, "/bin/cat")) {
        std::fprintf(stderr, "no tab:\n%s\n", daemon.log().c_str());
        return 1;
    }
    const Percentiles idleAdmission = admissionTimes(daemon);
    const Percentiles idleEcho = echoDuringAdmissions(daemon, tab, session);
    print("beside an idle machine", idleAdmission, idleEcho);
    {
        Crowd others(crowd, descriptorsEach);
        char name[96];
        std::snprintf(name, sizeof name, "beside %zu processes, %d descriptors each", others.size(), descriptorsEach);
        const Percentiles crowdAdmission = admissionTimes(daemon);
        const Percentiles crowdEcho = echoDuringAdmissions(daemon, tab, session);
        print(name, crowdAdmission, crowdEcho);
        if (idleAdmission.p50 > 0)
            std::printf("  admission p50 with the crowd / idle: %.2fx\n", crowdAdmission.p50 / idleAdmission.p50);
    }
    return 0;
}
