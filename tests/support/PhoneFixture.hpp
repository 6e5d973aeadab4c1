#pragma once
// The staged daemon with an app client (tests/support) and phone access switched on, for tests that
// drive it with the test phone. Each daemon gets a port of its own from the system
// (CORVALUNE_TEST_PHONE_PORT=0) and a system bus address that leads nowhere, so no test advertises on
// a real network.

#include "PhoneClient.hpp"
#include "TermdFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace corvalune::test {

inline std::string readFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PhoneFixture : public ::testing::Test {
protected:
    // Starts the daemon and the app; `port` = "0" gives each test its own port, none keeps 47863.
    // The daemon's tree is made by the first call; tests may put files in it before starting.
    TermdProcess& daemonTree()
    {
        if (!daemon) daemon = std::make_unique<TermdProcess>();
        return *daemon;
    }

    // `systemBus` is the D-Bus address the daemon's Avahi client uses; by default one that leads nowhere.
    void startDaemon(std::optional<std::string> port = "0", std::optional<std::string> systemBus = std::nullopt)
    {
        daemonTree();
        if (port) daemon->daemonEnvironment.push_back("CORVALUNE_TEST_PHONE_PORT=" + *port);
        daemon->daemonEnvironment.push_back(
            "DBUS_SYSTEM_BUS_ADDRESS=" +
            systemBus.value_or("unix:path=" + (daemon->root() / "no-system-bus").string()));
        ASSERT_TRUE(daemon->start()) << daemon->log();
        app = std::make_unique<FrameClient>(*daemon);
        ASSERT_TRUE(app->connected());
        ASSERT_TRUE(app->hello());
        ASSERT_TRUE(app->waitFor(TermProtocol::Kind::remoteStatus));
    }

    // Sends a configuration and returns the first status that reports a listener (or, when
    // `expectListening` is false, the first status at all).
    std::optional<TermProtocol::RemoteStatus> configure(bool enabled, bool pairing, bool expectListening = true)
    {
        TermProtocol::RemoteConfig config;
        config.enabled = enabled;
        config.pairing = pairing;
        config.anywhere = false;
        if (!app->send(TermProtocol::Kind::remoteConfig, TermProtocol::noSession, config)) return std::nullopt;
        // Skip statuses sent before this configuration took effect (a periodic one, say).
        return nextStatus([&](const TermProtocol::RemoteStatus& s) {
            if (s.pairingSecondsLeft.has_value() != (enabled && pairing)) return false;
            if (!enabled) return !s.listening;
            return !expectListening || s.listening;
        });
    }

    std::optional<TermProtocol::RemoteStatus>
    nextStatus(const std::function<bool(const TermProtocol::RemoteStatus&)>& match, Millis timeout = 15s)
    {
        std::optional<TermProtocol::RemoteStatus> found;
        app->waitFor(
            [&](const TermProtocol::Frame& frame) {
                if (frame.kind != TermProtocol::Kind::remoteStatus) return false;
                auto status = TermProtocol::decode<TermProtocol::RemoteStatus>(frame.payload);
                if (!status || !match(*status)) return false;
                found = status;
                return true;
            },
            timeout);
        return found;
    }

    // Switches phone access on with the pairing window open and remembers the port.
    void enablePairing()
    {
        auto status = configure(true, true);
        ASSERT_TRUE(status) << daemon->log();
        ASSERT_TRUE(status->port);
        port = static_cast<std::uint16_t>(*status->port);
    }

    std::unique_ptr<PhoneClient> connectPhone(PhoneClient::Options options = {})
    {
        auto phone = std::make_unique<PhoneClient>(port, options);
        EXPECT_TRUE(phone->connect()) << phone->error();
        return phone;
    }

    struct Paired {
        std::unique_ptr<PhoneClient> phone;
        std::string token;
        Uuid phoneId;
    };

    // The whole exchange, with the owner typing the code the phone shows.
    std::optional<Paired> pair(const std::string& name = "Test Phone")
    {
        Paired paired{connectPhone(), {}, {}};
        auto commit = paired.phone->requestPairing(name);
        if (!commit) return std::nullopt;
        auto exchange = paired.phone->sendNonce(*commit);
        if (!exchange || !exchange->commitMatches) return std::nullopt;
        auto prompt = app->waitFor(TermProtocol::Kind::pairPrompt);
        if (!prompt) return std::nullopt;
        auto record = TermProtocol::decode<TermProtocol::PairPrompt>(prompt->payload);
        if (!record || record->code != exchange->code) return std::nullopt;
        app->send(TermProtocol::Kind::pairDecision, TermProtocol::noSession,
                  TermProtocol::PairDecision{record->requestId, true});
        auto result = paired.phone->pairResult();
        if (!result || !result->token || !result->phoneId) return std::nullopt;
        paired.token = *result->token;
        paired.phoneId = *result->phoneId;
        return paired;
    }

    std::filesystem::path phonesJson() const { return daemon->supportFolder() / "remote" / "phones.json"; }

    std::unique_ptr<TermdProcess> daemon;
    std::unique_ptr<FrameClient> app;
    std::uint16_t port = 0;
};

} // namespace corvalune::test
