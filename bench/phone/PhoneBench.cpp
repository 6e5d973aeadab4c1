// phone-bench: the same tab output read by a local client over the unix socket and by a paired phone over
// TLS 1.3 + WebSocket, in one run, best of 3 each; prints both rates and phone / local (target >= 0.7).
//
// Each round: a helper client creates a tab whose shell waits for a line, then leaves; the measured client
// attaches and types the line, and the shell prints the file with output processing off. So both readers
// see exactly the file, live, with nobody else attached.

#include "PhoneClient.hpp"
#include "TermdFixture.hpp"
#include "bench/BenchSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace corvalune;
using namespace corvalune::test;
using bench::Clock;
using bench::seconds;
using TermProtocol::Frame;
using TermProtocol::Kind;
namespace fs = std::filesystem;

namespace {

// Both the length of the file written and the byte count each round waits for, so the two cannot
// drift apart.
constexpr std::size_t floodSize = 64u * 1024 * 1024;

// A tab that prints the file once a line arrives; its creator leaves at once.
Uuid waitingTab(TermdProcess& daemon, const fs::path& file)
{
    const fs::path script = daemon.home() / "flood-on-go.sh";
    // With -opost newlines pass unchanged, so the bytes received can be counted against the file's
    // size; otherwise each 80-byte line would arrive as 81, with a carriage return added. With
    // -echo the typed line stays out of the count. The closing sleep keeps the tab from ending by
    // itself before the round closes it.
    std::ofstream(script) << "#!/bin/sh\nstty -opost -echo\nread go\ncat '" << file.string() << "'\nsleep 600\n";
    // The tab starts the script by its path, so it needs the execute bit.
    fs::permissions(script, fs::perms::owner_all);
    FrameClient creator(daemon);
    creator.hello();
    Uuid tab = newSession();
    creator.create(tab, daemon, 80, 24, script.string());
    // Give the shell time to reach `read` before anyone types.
    std::this_thread::sleep_for(300ms);
    return tab;
}

// Gives the seconds from typing the line until floodSize bytes of this tab's output have arrived,
// or -1 when the attach or the flow stops short.
double localRound(TermdProcess& daemon, const fs::path& file)
{
    Uuid tab = waitingTab(daemon, file);
    FrameClient app(daemon);
    app.hello();
    app.send(TermProtocol::makeFrame(Kind::attach, tab, TermProtocol::Size{80, 24}));
    // Once the replay is over, only live output follows, and the cost of attaching stays outside
    // the timed part.
    if (!app.waitFor(Kind::replayDone, tab)) return -1;
    auto start = Clock::now();
    app.send(Frame(Kind::input, tab, TermProtocol::bytesOf("go\n")));
    std::size_t got = 0;
    while (got < floodSize) {
        // The 10 s limit applies to each wait for a frame, not to the whole round, so a slow but
        // steady flow still finishes.
        auto frame = app.next(10s);
        if (!frame) break;
        // Counts payload bytes of this tab only; other kinds of frame and other sessions pass by
        // uncounted.
        if (frame->kind == Kind::output && frame->session == tab) got += frame->payload.size();
    }
    double taken = seconds(start);
    app.send(Frame(Kind::close, tab, {}));
    return got >= floodSize ? taken : -1;
}

// Measures the same span as localRound, over a new connection each time. Connecting and
// authenticating with the token happen before the clock starts, so the handshake does not weigh on
// the rate.
double phoneRound(TermdProcess& daemon, const fs::path& file, std::uint16_t port, const std::string& token)
{
    Uuid tab = waitingTab(daemon, file);
    PhoneClient phone(port);
    if (!phone.connect() || !phone.authenticate(token)) {
        std::fprintf(stderr, "phone round: could not connect and authenticate\n");
        return -1;
    }
    phone.send(TermProtocol::makeFrame(Kind::attach, tab, TermProtocol::Size{80, 24}));
    if (!phone.receiveKind(Kind::replayDone)) {
        std::fprintf(stderr, "phone round: no replayDone after attach\n");
        return -1;
    }
    auto start = Clock::now();
    phone.send(Frame(Kind::input, tab, TermProtocol::bytesOf("go\n")));
    std::size_t got = 0;
    while (got < floodSize) {
        auto frame = phone.receive(10s);
        if (!frame) break;
        if (frame->kind == Kind::output && frame->session == tab) got += frame->payload.size();
    }
    double taken = seconds(start);
    phone.send(Frame(Kind::close, tab, {}));
    // A closed connection and a silence of 10 s both end the loop without a frame; the message
    // tells them apart.
    if (got < floodSize) {
        std::fprintf(stderr, "phone round: %zu of %zu bytes arrived (%s)\n", got, floodSize,
                     phone.isClosed() ? "the daemon closed the connection" : "nothing more came");
    }
    return got >= floodSize ? taken : -1;
}

// Pairs a phone through the whole exchange and returns its token.
std::optional<std::string> pairPhone(FrameClient& app, std::uint16_t port)
{
    PhoneClient phone(port);
    if (!phone.connect()) return std::nullopt;
    auto commit = phone.requestPairing("Bench");
    if (!commit) return std::nullopt;
    auto exchange = phone.sendNonce(*commit);
    if (!exchange) return std::nullopt;
    auto prompt = app.waitFor(Kind::pairPrompt);
    if (!prompt) return std::nullopt;
    auto record = TermProtocol::decode<TermProtocol::PairPrompt>(prompt->payload);
    // The code in the app's prompt must equal the one the phone got from its exchange; otherwise
    // the prompt belongs to another request and is not approved.
    if (!record || record->code != exchange->code) return std::nullopt;
    // The approval names the request by the id from the prompt and has to go out before the phone
    // waits for its result.
    app.send(Kind::pairDecision, TermProtocol::noSession, TermProtocol::PairDecision{record->requestId, true});
    auto result = phone.pairResult();
    if (!result || !result->token) return std::nullopt;
    return result->token;
}

} // namespace

int main()
{
    bench::useStagedTree(CORVALUNE_BENCH_STAGE);
    TermdProcess daemon;
    // Must be set before start. The port is not known in advance and is read from the remoteStatus
    // frame below; the bus address points inside the daemon's own root instead of at the machine's
    // system bus.
    daemon.daemonEnvironment = {"CORVALUNE_TEST_PHONE_PORT=0",
                                "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (daemon.root() / "no-bus").string()};
    const fs::path flood = daemon.root() / "flood.txt";
    bench::writeFloodData(flood, floodSize, 11);
    if (!daemon.start()) {
        std::fprintf(stderr, "the daemon did not start; log: %s\n", daemon.logPath().c_str());
        return 1;
    }
    FrameClient app(daemon);
    app.hello();
    TermProtocol::RemoteConfig config;
    config.enabled = true;
    config.pairing = true;
    app.send(Kind::remoteConfig, TermProtocol::noSession, config);
    std::optional<std::uint16_t> port;
    app.waitFor(
        [&](const Frame& frame) {
            // Status frames that do not yet report listening with a port are skipped, and the wait
            // goes on until one does or 15 s pass.
            if (frame.kind != Kind::remoteStatus) return false;
            auto status = TermProtocol::decode<TermProtocol::RemoteStatus>(frame.payload);
            if (status && status->listening && status->port) port = static_cast<std::uint16_t>(*status->port);
            return port.has_value();
        },
        15s);
    if (!port) {
        std::fprintf(stderr, "phone access did not start; log: %s\n", daemon.logPath().c_str());
        return 1;
    }
    auto token = pairPhone(app, *port);
    if (!token) {
        std::fprintf(stderr, "pairing failed; log: %s\n", daemon.logPath().c_str());
        return 1;
    }

    double local = -1, phone = -1;
    for (int round = 0; round < 3; ++round) {
        // Local and phone rounds alternate, so a slow change in the machine's load touches both
        // sides.
        double l = localRound(daemon, flood);
        double p = phoneRound(daemon, flood, *port, *token);
        // Keeps the shortest finished time, with -1 standing for none yet: rounds of -1, 2.0 and
        // 1.6 s leave 1.6.
        if (l > 0 && (local < 0 || l < local)) local = l;
        if (p > 0 && (phone < 0 || p < phone)) phone = p;
    }
    // One finished round per side is enough; this fails only when all three rounds of a side did.
    if (local <= 0 || phone <= 0) {
        std::fprintf(stderr, "a round did not finish (local %.3f s, phone %.3f s); log: %s\n", local, phone,
                     daemon.logPath().c_str());
        return 1;
    }
    const double mib = static_cast<double>(floodSize) / (1024.0 * 1024.0);
    std::printf("Output of %.0f MiB, best of 3:\n", mib);
    std::printf("  local client  %7.3f s  %8.1f MiB/s\n", local, mib / local);
    std::printf("  paired phone  %7.3f s  %8.1f MiB/s\n", phone, mib / phone);
    // Both sides move the same bytes, so the ratio of rates is the inverse ratio of times: 2.0 s
    // local against 2.5 s by phone gives 0.80.
    std::printf("  phone / local %7.2f   (target >= 0.70)\n", local / phone);
    return 0;
}
