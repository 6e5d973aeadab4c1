/*
 * Runs the phones' TLS listener and takes each connection from accept to a paired or authenticated
 * peer. apply turns the configuration into startListening or stopListening. Accepted sockets
 * become RemotePeers that count as unauthorized until authenticate or decide admits them; their
 * frames go through handleUnauthorized, and perform carries out the Steps that Pairing answers.
 * port_ is empty until onReady, and the bridge and the advertiser start only once it is known. The
 * local apps get the whole status from publishStatus, and tick has to run regularly for the time
 * limits to act.
 */
#include "termd/remote/Remote.hpp"

#include "platform/Log.hpp"
#include "platform/TestSwitch.hpp"
#include "termd/Failure.hpp"
#include "termd/remote/BonjourAdvertiser.hpp"
#include "termd/remote/Crypto.hpp"
#include "termd/remote/RemotePeer.hpp"
#include "termd/remote/TailnetSidecar.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace corvalune::termd {

namespace asio = boost::asio;
using asio::ip::tcp;
using TermProtocol::Frame;
using TermProtocol::Kind;

namespace {

constexpr std::string_view certificatePrefix = "The computer's certificate: ";

// Keeps a socket out of programs that the daemon executes; an inherited copy would hold the port
// or connection open after it is closed here.
void setCloseOnExec(int fd)
{
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

// One listener; handlers hold it and act only while it is still the service's current one.
struct Remote::Listener {
    explicit Listener(asio::io_context& context) : acceptor(context) {}
    tcp::acceptor acceptor;
    // Null once the service has let go of this listener; handlers that still hold it then return
    // without acting.
    Remote* owner = nullptr;
    // The port asked for, where 0 lets the system choose. onFailed reads it to tell a first
    // attempt from the fallback.
    std::uint16_t requested = 0;
};

Remote::Remote(PhoneAccessHost& daemon)
    : daemon_(daemon), store_(std::filesystem::path(daemon.supportFolder()) / "remote" / "phones.json"),
      pairing_([this] { return pairingNow(); })
{}

Remote::~Remote()
{
    // Accept handlers and posted results may still hold the listener after this object is gone, so
    // the owner is cleared before the close.
    if (listener_) {
        listener_->owner = nullptr;
        boost::system::error_code ignored;
        listener_->acceptor.close(ignored);
    }
}

Pairing::TimePoint Remote::pairingNow() const
{
    // The daemon's time is a double in seconds; turned into steady_clock ticks, it lets the
    // pairing limits run on the same clock as the connection limits in tick.
    return Pairing::TimePoint(
        std::chrono::duration_cast<Pairing::Clock::duration>(std::chrono::duration<double>(daemon_.now())));
}

std::uint16_t Remote::preferredPort()
{
    if (auto text = TestSwitch::value("CORVALUNE_TEST_PHONE_PORT")) {
        char* end = nullptr;
        long value = std::strtol(text->c_str(), &end, 10);
        // The whole text has to be a number: "80x" stops at the x and falls through to phonePort,
        // as do an empty text and 70000. 0 is accepted and lets the system choose a port.
        if (end != text->c_str() && *end == '\0' && value >= 0 && value <= 65535)
            return static_cast<std::uint16_t>(value);
    }
    return phonePort;
}

std::string Remote::macName()
{
    std::ifstream info("/etc/machine-info");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
        // The prefix is 16 characters long. One matching pair of quotes is taken off, so
        // PRETTY_HOSTNAME="Den PC" gives Den PC; an empty value lets the search go on and ends at
        // the host name.
        std::string value = line.substr(16);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    char host[256] = {};
    // One byte less than the buffer is offered, so the last byte stays zero and a cut-off name is
    // still terminated.
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
    return "computer";
}

std::string Remote::hostKey(std::string_view address)
{
    // The zone after '%' is cut off and the IPv4-mapped prefix removed. A phone that reaches the
    // two-family socket over IPv4 thus has the same key as one reaching an IPv4 socket, and the
    // limit per host counts them together.
    std::string key(address.substr(0, address.find('%')));
    if (key.rfind("::ffff:", 0) == 0) key.erase(0, 7);
    return key;
}

// MARK: listener

std::shared_ptr<asio::ssl::context> Remote::makeTls(std::string& error) const
{
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX* native = tls->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Needs identity_ to be loaded. OpenSSL takes its own references to the certificate and key,
    // so identity_ keeps its own and can serve the next listener too.
    if (SSL_CTX_use_certificate(native, identity_->certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(native, identity_->key.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
        error = std::string(certificatePrefix) + "no sec_identity";
        return nullptr;
    }
    return tls;
}

void Remote::startListening(std::uint16_t port)
{
    // Starting from a stopped state means that each early return below leaves no listener, no port
    // and no phone connected, with the cause in lastError_.
    stopListening();
    auto fail = [this](const std::string& text) {
        lastError_ = text;
        Failure::reportf("phones: could not start: %s", text.c_str());
    };
    // The identity is loaded once and kept when listening stops, so a restart shows phones the
    // same certificate. A failed load leaves it empty, and the next start tries again.
    if (!identity_) {
        auto loaded = TlsIdentity::load(std::filesystem::path(daemon_.supportFolder()) / "remote");
        if (!loaded.identity) {
            fail(std::string(certificatePrefix) + loaded.error);
            return;
        }
        identity_ = std::move(loaded.identity);
        identityNotice_ = loaded.notice;
    }
    std::string error;
    auto tls = makeTls(error);
    if (!tls) {
        fail(error);
        return;
    }

    auto listener = std::make_shared<Listener>(daemon_.context());
    listener->owner = this;
    listener->requested = port;
    boost::system::error_code code;
    // One socket for both families where IPv6 exists; IPv4 alone otherwise.
    tcp protocol = tcp::v6();
    listener->acceptor.open(protocol, code);
    if (!code) listener->acceptor.set_option(asio::ip::v6_only(false), code);
    // Either a failed open or a refusal to turn v6_only off leads to IPv4. The half-prepared
    // socket is closed first, because open fails on an acceptor that is already open.
    if (code) {
        boost::system::error_code ignored;
        listener->acceptor.close(ignored);
        protocol = tcp::v4();
        code.clear();
        listener->acceptor.open(protocol, code);
    }
    if (code) {
        fail(code.message());
        return;
    }
    setCloseOnExec(listener->acceptor.native_handle());
    // Has to come before bind to have an effect: it lets the port be bound again while connections
    // of an earlier listener linger in TIME_WAIT.
    listener->acceptor.set_option(tcp::acceptor::reuse_address(true), code);
    tls_ = tls;
    // Set before the results are posted, since the handlers compare listener_ with their own
    // listener and ignore the result of one that was replaced meanwhile.
    listener_ = listener;

    // Bind and listen results are reported later on the queue, as the listener's state changes.
    listener->acceptor.bind(tcp::endpoint(protocol, port), code);
    if (!code) listener->acceptor.listen(asio::socket_base::max_listen_connections, code);
    if (code) {
        asio::post(daemon_.context(), [listener, code] {
            if (listener->owner && listener->owner->listener_ == listener) listener->owner->onFailed(listener, code);
        });
        return;
    }
    asio::post(daemon_.context(), [listener] {
        if (listener->owner && listener->owner->listener_ == listener) listener->owner->onReady(listener);
    });
    doAccept(listener);
}

// Keeps one accept outstanding and renews it after each connection. The chain ends when the
// listener is replaced, the accept is cancelled, or an error says that the listener itself is
// unusable.
void Remote::doAccept(const std::shared_ptr<Listener>& listener)
{
    listener->acceptor.async_accept([listener](const boost::system::error_code& error, tcp::socket connection) {
        Remote* owner = listener->owner;
        if (!owner || owner->listener_ != listener) return;
        if (error == asio::error::operation_aborted) return;
        if (!error) {
            owner->accept(std::move(connection));
            owner->doAccept(listener);
            return;
        }
        const int value = error.value();
        if (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM) {
            // Out of descriptors or memory for now: try again shortly rather than spin.
            owner->daemon_.after(0.1, [listener] {
                if (listener->owner && listener->owner->listener_ == listener) listener->owner->doAccept(listener);
            });
            return;
        }
        // These errors concern one incoming connection or an interrupted call, not the listener,
        // so accepting goes on at once.
        if (value == ECONNABORTED || value == EPROTO || value == EPERM || value == EINTR) {
            owner->doAccept(listener);
            return;
        }
        owner->onFailed(listener, error);
    });
}

void Remote::onReady(const std::shared_ptr<Listener>& listener)
{
    boost::system::error_code code;
    // Asks the socket, because a listener started with port 0 learns its real port only after
    // bind.
    auto endpoint = listener->acceptor.local_endpoint(code);
    port_ = code ? std::nullopt : std::optional<std::uint16_t>(endpoint.port());
    lastError_.reset();
    Log::infof("phones: listening on %ld", static_cast<long>(port_.value_or(0)));
    // apply runs this same test, but right after a fresh start port_ is still empty there, so the
    // bridge for a new listener is started from here.
    if (config_.enabled && config_.anywhere.value_or(false) && port_) {
        startBridge();
    } else {
        stopBridge();
    }
    if (port_) {
        advertiser_ = BonjourAdvertiser::start(
            daemon_.context(), macName(), std::string(serviceType), *port_,
            {{"v", std::to_string(TermProtocol::version)}, {"id", store_.file().installId.string()}});
    }
    publishStatus();
}

void Remote::onFailed(const std::shared_ptr<Listener>& listener, const boost::system::error_code& error)
{
    const std::string text = error.message();
    if (!Failure::isCancellation(error)) Failure::reportf("phones: listener failed: %s", text.c_str());
    // A preferred port in use is answered by one more start with port 0. That listener has
    // requested 0, so this branch cannot be taken again and again.
    if (listener->requested != 0 && error.value() == EADDRINUSE) {
        startListening(0);
        return;
    }
    // stopListening leaves lastError_ alone, so the status published below still carries the
    // reason; onReady clears it at the next success.
    lastError_ = text;
    stopListening();
    publishStatus();
}

void Remote::stopListening()
{
    stopBridge();
    if (listener_) {
        // Cleared before the close, so the accept that the close cancels finds no owner and does
        // nothing.
        listener_->owner = nullptr;
        boost::system::error_code ignored;
        listener_->acceptor.close(ignored);
        listener_.reset();
    }
    port_.reset();
    advertiser_.reset();
    // Waiting phones are told why before the loop below drops their connections; afterwards the
    // reply would have nowhere to go.
    for (auto id : pairing_.takeAllPending()) {
        if (auto peer = connection(id)) reply(*peer, Pairing::Reason::turnedOff);
    }
    for (const auto& peer : daemon_.remotePeers()) daemon_.drop(*peer);
}

// MARK: admission

void Remote::accept(tcp::socket connection)
{
    boost::system::error_code code;
    setCloseOnExec(connection.native_handle());
    if (!config_.enabled) {
        connection.close(code);
        return;
    }
    auto endpoint = connection.remote_endpoint(code);
    if (code) {
        // Gone before it could be admitted.
        connection.close(code);
        return;
    }
    const std::string host = hostKey(endpoint.address().to_string());

    // The limit per host is checked before the one for all, so a host at its own limit is refused
    // and does not push out another host's connection.
    std::size_t sameHost = 0;
    for (const auto& [id, entry] : unauthorized_) sameHost += entry.host == host ? 1 : 0;
    if (sameHost >= unauthorizedPerHost) {
        connection.close(code);
        return;
    }
    if (unauthorized_.size() >= unauthorizedInAll) {
        // Make room by the oldest connection that is not waiting for the owner's decision.
        std::optional<Pairing::Connection> oldest;
        double oldestSince = 0;
        for (const auto& [id, entry] : unauthorized_) {
            if (pairing_.isPending(id)) continue;
            if (!oldest || entry.since < oldestSince) {
                oldest = id;
                oldestSince = entry.since;
            }
        }
        if (!oldest) {
            connection.close(code);
            return;
        }
        // The peer may already be destroyed. The entry is erased by its copied id either way,
        // which does no harm if peerLeft removed it first.
        if (auto peer = unauthorized_[*oldest].peer.lock()) {
            drop(*peer);
        }
        unauthorized_.erase(*oldest);
    }

    const Pairing::Connection id = nextConnection_++;
    auto peer = std::make_shared<RemotePeer>(std::move(connection), tls_, daemon_, id);
    // Both maps are filled before the peer is registered and started, so its first frame or an
    // early end finds its entries. They hold weak pointers and do not keep the peer alive.
    unauthorized_[id] = Unauthorized{daemon_.now(), host, peer};
    connections_[id] = peer;
    daemon_.add(peer);
    peer->start();
}

// A registered peer leaves through the daemon, so that its registration goes too; another one is
// only closed.
void Remote::drop(RemotePeer& peer)
{
    if (daemon_.isRegistered(peer)) {
        daemon_.drop(peer);
    } else {
        peer.close();
    }
}

// Null both for an unknown id and for a peer already destroyed, so callers have to check before
// they reply.
std::shared_ptr<RemotePeer> Remote::connection(Pairing::Connection identity) const
{
    auto found = connections_.find(identity);
    if (found == connections_.end()) return nullptr;
    return found->second.lock();
}

void Remote::authorize(RemotePeer& peer, const Uuid& phoneId)
{
    peer.authorize(phoneId);
    // From here the peer counts toward neither admission limit, and tick no longer times it out.
    // It stays in connections_ until it leaves.
    unauthorized_.erase(peer.identity());
}

void Remote::peerLeft(const std::shared_ptr<Peer>& peer)
{
    auto phone = std::dynamic_pointer_cast<RemotePeer>(peer);
    // Peers of another kind have no entries here. The status changes only when the phone was
    // authorized, as it lists paired phones and not bare connections.
    if (!phone) return;
    unauthorized_.erase(phone->identity());
    pairing_.forget(phone->identity());
    connections_.erase(phone->identity());
    if (phone->phoneId()) publishStatus();
}

// MARK: frames before authentication

void Remote::handleUnauthorized(const Frame& frame, const std::shared_ptr<Peer>& peer)
{
    auto phone = std::dynamic_pointer_cast<RemotePeer>(peer);
    if (!phone) return;
    // An unauthorized phone may send these three kinds; another kind ends the connection.
    switch (frame.kind) {
    case Kind::auth: authenticate(frame, *phone); break;
    case Kind::pairRequest: requestPairing(frame, *phone); break;
    case Kind::pairNonce: receiveNonce(frame, *phone); break;
    default: drop(*phone); break;
    }
}

// A result with a reason and no phone id is a refusal. The connection stays open, so callers that
// want it closed drop it after this.
void Remote::reply(RemotePeer& peer, std::string_view reason)
{
    TermProtocol::PairResult result;
    result.reason = std::string(reason);
    peer.send(TermProtocol::makeFrame(Kind::pairResult, TermProtocol::noSession, result));
}

void Remote::authenticate(const Frame& frame, RemotePeer& peer)
{
    std::optional<PhoneStore::Phone> phone;
    if (auto auth = TermProtocol::decode<TermProtocol::Auth>(frame.payload)) {
        if (auto token = json::base64Decode(auth->token)) phone = store_.phone(*token);
    }
    // A malformed frame, a bad encoding and an unknown token all get this same answer, which does
    // not tell the phone which it was.
    if (!phone) {
        reply(peer, Pairing::Reason::notPaired);
        drop(peer);
        return;
    }
    authorize(peer, phone->id);
    // The touch and the authorization come before publishStatus, so the apps see the phone
    // connected with its new lastSeen.
    store_.touch(phone->id);
    TermProtocol::PairResult result;
    result.phoneId = phone->id;
    result.tailnet = tailnetAddress();
    peer.send(TermProtocol::makeFrame(Kind::pairResult, TermProtocol::noSession, result));
    Log::info("phones: a paired phone connected");
    publishStatus();
}

void Remote::requestPairing(const Frame& frame, RemotePeer& peer)
{
    perform(
        pairing_.requestPairing(peer.identity(), frame.payload, identity_.has_value(), !daemon_.localPeers().empty()),
        peer);
}

void Remote::receiveNonce(const Frame& frame, RemotePeer& peer)
{
    perform(pairing_.receiveNonce(peer.identity(), frame.payload, identity_ ? &identity_->fingerprint : nullptr,
                                  !daemon_.localPeers().empty()),
            peer);
}

void Remote::perform(const Pairing::Step& step, RemotePeer& peer)
{
    switch (step.action) {
    case Pairing::Step::Action::drop: drop(peer); return;
    case Pairing::Step::Action::reply: reply(peer, step.reason); return;
    case Pairing::Step::Action::send: break;
    }
    for (const auto& frame : step.toPhone) peer.send(frame);
    if (step.prompt) {
        const auto prompt = TermProtocol::makeFrame(Kind::pairPrompt, TermProtocol::noSession, *step.prompt);
        // Each local app gets the prompt, and the first decision to arrive takes the request;
        // later ones find none in decide.
        for (const auto& app : daemon_.localPeers()) app->send(prompt);
        Log::info("phones: pairing request waiting for the owner");
    }
}

void Remote::decide(const TermProtocol::PairDecision& decision)
{
    auto entry = pairing_.takePending(decision.requestId);
    if (!entry) return;
    auto peer = connection(entry->connection);
    // The phone may have left while the owner was deciding; no key is made and nothing is stored
    // then.
    if (!peer || !daemon_.isRegistered(*peer)) return;
    if (!decision.allow) {
        reply(*peer, Pairing::Reason::denied);
        return;
    }
    Bytes token(32);
    if (!Crypto::randomBytes(token)) {
        reply(*peer, Pairing::Reason::noToken);
        return;
    }
    // The phone hears it is paired only once its record is on disk.
    auto phone = store_.add(entry->name, token);
    if (!phone) {
        reply(*peer, Pairing::Reason::noToken);
        return;
    }
    identityNotice_.reset();
    authorize(*peer, phone->id);
    // One opened window pairs one phone; another needs the window opened again. A denied request
    // leaves it open.
    pairing_.closeWindow();
    TermProtocol::PairResult result;
    // The token itself goes out only in this result. The store keeps its hash, so a phone that
    // loses the token has to pair again.
    result.token = json::base64Encode(token);
    result.phoneId = phone->id;
    result.tailnet = tailnetAddress();
    peer->send(TermProtocol::makeFrame(Kind::pairResult, TermProtocol::noSession, result));
    Log::info("phones: paired a phone");
    publishStatus();
}

// MARK: configuration, status and housekeeping

void Remote::apply(const TermProtocol::RemoteConfig& config)
{
    const TermProtocol::RemoteConfig old = config_;
    config_ = config;
    if (!config.enabled) {
        pairing_.closeWindow();
        if (old.enabled) stopListening();
    } else {
        const bool pairing = config.pairing.value_or(false);
        if (!pairing) {
            pairing_.closeWindow();
        } else if (!old.pairing.value_or(false)) {
            pairing_.openWindow();
        }
        // Also starts when the service was enabled but has no listener, so sending the
        // configuration again retries after a failure. A running listener is left as it is.
        if (!old.enabled || !listener_) startListening(preferredPort());
    }
    if (config_.enabled && config_.anywhere.value_or(false) && port_) {
        startBridge();
    } else {
        stopBridge();
    }
    publishStatus();
}

TermProtocol::RemoteStatus Remote::status()
{
    TermProtocol::RemoteStatus status;
    status.listening = listener_ != nullptr && port_.has_value();
    if (port_) status.port = *port_;
    status.macName = macName();
    const auto peers = daemon_.remotePeers();
    for (const auto& phone : store_.file().phones) {
        TermProtocol::PairedPhone paired;
        paired.id = phone.id;
        paired.name = phone.name;
        paired.paired = phone.paired;
        paired.lastSeen = phone.lastSeen;
        for (const auto& peer : peers) {
            // A phone can have several connections; one authorized connection is enough to show it
            // connected.
            if (peer->isAuthorized() && peer->phoneId() == phone.id) paired.connected = true;
        }
        status.phones.push_back(std::move(paired));
    }
    // One text is shown, the most pressing first: a listener error hides a store error, which
    // hides the notices about a new store or identity.
    status.error = lastError_           ? lastError_
                   : store_.loadError() ? store_.loadError()
                   : store_.notice()    ? store_.notice()
                                        : identityNotice_;
    status.pairingSecondsLeft = pairing_.secondsLeft();
    if (config_.enabled && config_.anywhere.value_or(false)) {
        const auto& bridge = tailnet().status();
        // Stands in until the sidecar reports its first status. The call to tailnet() above
        // creates the sidecar if needed, which is why status() is not const.
        status.tailnet = bridge ? *bridge : TermProtocol::TailnetStatus{"Starting", {}, {}, {}, {}, {}};
    }
    return status;
}

void Remote::publishStatus()
{
    const auto frame = TermProtocol::makeFrame(Kind::remoteStatus, TermProtocol::noSession, status());
    for (const auto& peer : daemon_.localPeers()) peer->send(frame);
}

void Remote::removePhone(const Uuid& phoneId) { store_.remove(phoneId); }

void Remote::tick()
{
    // Runs before the connection check below: once its request has expired, a connection is no
    // longer exempt there and may be dropped in this same tick.
    for (auto id : pairing_.expire()) {
        if (auto peer = connection(id)) reply(*peer, Pairing::Reason::timedOut);
    }

    if (pairing_.pairingUntil) {
        // pairingUntil outlives the end of the window until this clears it, so the end is
        // published once.
        if (!pairing_.windowOpen()) {
            pairing_.closeWindow();
            publishStatus();
        } else {
            // About every five seconds on the wall clock (whole seconds since 2001 and since 1970 agree mod 5).
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            if (seconds % 5 == 0) publishStatus();
        }
    }

    const double now = daemon_.now();
    // Collected first and dropped after the loop, because peerLeft erases from unauthorized_ and
    // would disturb the iteration.
    std::vector<std::shared_ptr<RemotePeer>> expired;
    for (const auto& [id, entry] : unauthorized_) {
        if (now - entry.since <= unauthorizedLimit || pairing_.isPending(id)) continue;
        if (auto peer = entry.peer.lock()) {
            if (!peer->isAuthorized()) expired.push_back(peer);
        }
    }
    for (const auto& peer : expired) drop(*peer);
}

// config_ stays as it was, so a later apply with phone access enabled finds no listener and starts
// one.
void Remote::stop() { stopListening(); }

// MARK: tailnet bridge

std::optional<std::string> Remote::tailnetAddress() const
{
    // Reads tailnet_ directly, because tailnet() would create a sidecar just to ask for its
    // address.
    if (!config_.enabled || !config_.anywhere.value_or(false) || !tailnet_) return std::nullopt;
    const auto& bridge = tailnet_->status();
    if (!bridge || bridge->state != "Running" || !bridge->ip) return std::nullopt;
    // Names phonePort rather than port_. startBridge gives the sidecar both, so the address told
    // to phones keeps its port when the listener fell back to another one.
    return *bridge->ip + ":" + std::to_string(phonePort);
}

TailnetSidecar& Remote::tailnet()
{
    if (!tailnet_) {
        // The sidecar is owned here and never calls back once destroyed, so `this` outlives its callback.
        tailnet_ = std::make_unique<TailnetSidecar>(
            daemon_.context(), (std::filesystem::path(daemon_.supportFolder()) / "remote" / "tailnet").string(),
            [this] { publishStatus(); });
    }
    return *tailnet_;
}

void Remote::startBridge()
{
    if (!port_) return;
    tailnet().start(TailnetSidecar::hostname(macName()), phonePort, *port_);
}

void Remote::stopBridge()
{
    // The sidecar object is kept, so the next startBridge uses it again; none is created merely to
    // be stopped.
    if (tailnet_) tailnet_->stop();
}

void Remote::tailnetSignOut()
{
    if (tailnet_) tailnet_->signOut();
}

} // namespace corvalune::termd
