#pragma once
// Phone access inside the daemon: the TLS 1.3 WebSocket listener with its DNS-SD record, the admission of
// phone connections and their limits before they authenticate, pairing, token authentication, the
// paired-phone store, the TLS identity, the configuration from the app and the status it is shown.
// Everything runs on the daemon's io_context thread.
//
// The preferred port is 47863. Tests that run side by side set CORVALUNE_TEST_PHONE_PORT (0 asks the
// system for a free port) so that they do not compete for it; a release build ignores that variable.

#include <utility> // before any Boost header (Boost 1.74 Asio under C++20)

#include "termd/PhoneAccess.hpp"
#include "termd/remote/Pairing.hpp"
#include "termd/remote/PhoneStore.hpp"
#include "termd/remote/TlsIdentity.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune::termd {

class RemotePeer;
class BonjourAdvertiser;
class TailnetSidecar;

class Remote : public PhoneAccess {
public:
    static constexpr std::uint16_t phonePort = 47863;
    static constexpr double unauthorizedLimit = 8.0;
    static constexpr std::size_t unauthorizedPerHost = 2;
    static constexpr std::size_t unauthorizedInAll = 8;
    static constexpr std::string_view serviceType = "_corvalune._tcp";

    explicit Remote(PhoneAccessHost& daemon);
    ~Remote() override;

    // The daemon's side.
    TermProtocol::RemoteStatus status() override;
    void apply(const TermProtocol::RemoteConfig& config) override;
    void decide(const TermProtocol::PairDecision& decision) override;
    void removePhone(const Uuid& phoneId) override;
    void publishStatus() override;
    void tailnetSignOut() override;
    void handleUnauthorized(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer) override;
    void peerLeft(const std::shared_ptr<Peer>& peer) override;
    void tick() override;
    void stop() override;

    // Replaces any listener by one on `port` (0: a free port the system picks).
    void startListening(std::uint16_t port);
    // Ends phone access for now: listener, record, bridge and every phone connection.
    void stopListening();
    // Marks a connection as the paired phone `phoneId`.
    void authorize(RemotePeer& peer, const Uuid& phoneId);
    // The address phones reach over the tailnet, when the bridge runs with one.
    std::optional<std::string> tailnetAddress() const;

    // The admission key of a remote address: scope and IPv4-mapped prefix removed, port ignored.
    static std::string hostKey(std::string_view address);
    // This computer's name as people know it: the pretty host name, the host name, or "computer".
    static std::string macName();
    // The port apply() listens on: 47863, or the test override.
    static std::uint16_t preferredPort();

    const PhoneStore& store() const { return store_; }
    std::optional<std::uint16_t> port() const { return port_; }

private:
    struct Listener;
    struct Unauthorized {
        double since = 0;
        std::string host;
        std::weak_ptr<RemotePeer> peer;
    };

    void doAccept(const std::shared_ptr<Listener>& listener);
    void accept(boost::asio::ip::tcp::socket connection);
    void onReady(const std::shared_ptr<Listener>& listener);
    void onFailed(const std::shared_ptr<Listener>& listener, const boost::system::error_code& error);
    std::shared_ptr<boost::asio::ssl::context> makeTls(std::string& error) const;

    void authenticate(const TermProtocol::Frame& frame, RemotePeer& peer);
    void requestPairing(const TermProtocol::Frame& frame, RemotePeer& peer);
    void receiveNonce(const TermProtocol::Frame& frame, RemotePeer& peer);
    void perform(const Pairing::Step& step, RemotePeer& peer);
    void reply(RemotePeer& peer, std::string_view reason);
    void drop(RemotePeer& peer);
    std::shared_ptr<RemotePeer> connection(Pairing::Connection identity) const;
    Pairing::TimePoint pairingNow() const;

    // The bridge supervisor, made on first use.
    TailnetSidecar& tailnet();
    void startBridge();
    void stopBridge();

    PhoneAccessHost& daemon_;
    TermProtocol::RemoteConfig config_;
    std::shared_ptr<Listener> listener_;
    std::optional<std::uint16_t> port_;
    std::optional<std::string> lastError_;
    std::optional<TlsIdentity> identity_;
    // Why a new identity was made in place of one that could not be used, until a phone pairs again.
    std::optional<std::string> identityNotice_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    PhoneStore store_;
    std::unique_ptr<TailnetSidecar> tailnet_;
    Pairing pairing_;
    std::map<Pairing::Connection, Unauthorized> unauthorized_;
    // Every phone connection this service made, by identity.
    std::map<Pairing::Connection, std::weak_ptr<RemotePeer>> connections_;
    std::uint64_t nextConnection_ = 1;
    std::shared_ptr<BonjourAdvertiser> advertiser_;
};

} // namespace corvalune::termd
