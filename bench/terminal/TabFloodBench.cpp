// A tab flooded with output: 64 MiB of `output` frames arrive for one tab through the real daemon client
// and tab model as fast as a scripted daemon can write them. Measures the longest stall of the main loop
// (the gap between two turns of a 1 ms timer, less its interval) and the throughput. Target: under 50 ms.
//
// The view does per-byte work like a terminal parser would (it scans every byte), without a display.

#include "Corvalune/terminal/TermClient.hpp"
#include "Corvalune/terminal/TerminalSessions.hpp"
#include "protocol/Records.hpp"

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace corvalune;
using namespace corvalune::app;
using Clock = std::chrono::steady_clock;

namespace {

class ScanningView : public TerminalView {
public:
    std::size_t bytes = 0;
    std::size_t lines = 0;
    void feed(ByteView data) override
    {
        for (auto b : data) lines += b == '\n';
        bytes += data.size();
    }
    TermProtocol::Size gridSize() const override { return {80, 24}; }
    bool isInWindow() const override { return true; }
    void removeFromSuperview() override {}
    void takeFocus() override {}
    void apply(const TerminalViewSettings&) override {}
    void copySelection() override {}
    void paste() override {}
    void selectAll() override {}
    void clearScrollback() override {}
};

} // namespace

int main()
{
    constexpr std::size_t total = 64u * 1024u * 1024u;
    constexpr std::size_t chunk = 64u * 1024u;

    std::string pattern = "/tmp/cvb-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(pattern.data());
    std::string socketPath = (dir / "termd-v3.sock").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
        std::perror("listen");
        return 1;
    }

    auto main = std::make_shared<GlibMainQueue>();
    TermClient::Options options;
    options.socketPath = socketPath;
    auto client = TermClient::make(main, options);

    UserDefaults defaults(dir / "settings.json");
    NotificationCenter center;
    TerminalPreferences preferences(defaults, center);
    TerminalStatus status;
    TerminalFocus focus;
    std::shared_ptr<ScanningView> view;
    TerminalSessions::Collaborators c;
    c.client = client;
    c.makeView = [&](const TerminalViewOptions&) { return view = std::make_shared<ScanningView>(); };
    c.main = main;
    c.preferences = &preferences;
    c.status = &status;
    c.focus = &focus;
    c.center = &center;
    auto model = TerminalSessions::make(std::move(c));

    Uuid tab = Uuid::random();
    model->newSession(tab, true);
    int peer = ::accept(listener, nullptr, nullptr);

    // The scripted daemon: writes output frames as fast as the client takes them.
    std::atomic<bool> written{false};
    Clock::time_point start = Clock::now();
    std::thread daemon([&] {
        Bytes payload(chunk);
        for (std::size_t i = 0; i < chunk; ++i)
            payload[i] = i % 80 == 79 ? '\n' : static_cast<std::uint8_t>('a' + i % 26);
        auto frame = *TermProtocol::Frame(TermProtocol::Kind::output, tab, payload).encoded();
        for (std::size_t sent = 0; sent < total; sent += chunk) {
            std::size_t done = 0;
            while (done < frame.size()) {
                ssize_t n = ::send(peer, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return;
                done += static_cast<std::size_t>(n);
            }
        }
        written = true;
    });

    // The main loop's pulse: a 1 ms timer; the longest gap between its turns is the longest stall.
    double longest = 0;
    Clock::time_point last = Clock::now();
    auto pulse = main->repeating(std::chrono::milliseconds(1), [&] {
        auto now = Clock::now();
        double gap = std::chrono::duration<double, std::milli>(now - last).count() - 1.0;
        if (gap > longest) longest = gap;
        last = now;
    });
    while (!(view && view->bytes >= total)) g_main_context_iteration(nullptr, TRUE);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pulse.reset();
    daemon.join();

    std::printf("tab flood: %zu MiB in %.2f s (%.0f MiB/s), longest main-loop stall %.1f ms (target < 50 ms)\n",
                total >> 20, seconds, static_cast<double>(total >> 20) / seconds, longest);
    client->disconnect();
    ::close(peer);
    ::close(listener);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return longest < 50 ? 0 : 2;
}
