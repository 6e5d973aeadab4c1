#pragma once
// What the daemon asks of its phone access service. `Remote` implements it; the daemon holds one (made on
// first use by the factory main.cpp installs) and calls it only on its io_context thread.

#include "protocol/Records.hpp"
#include "protocol/TermProtocol.hpp"
#include "protocol/Uuid.hpp"
#include "termd/PeerHost.hpp"

#include <memory>
#include <string>
#include <vector>

namespace corvalune::termd {

class Peer;

// What phone access asks of the daemon: the peer table (phone connections join it, the app's are told the
// status and pairing prompts), the clock and the support folder.
class PhoneAccessHost : public PeerHost {
public:
    // Registers a peer (the phone listener's connections).
    virtual void add(std::shared_ptr<Peer> peer) = 0;
    virtual std::vector<std::shared_ptr<Peer>> localPeers() const = 0;
    virtual std::vector<std::shared_ptr<Peer>> remotePeers() const = 0;
    // Monotonic seconds.
    virtual double now() const = 0;
    virtual const std::string& supportFolder() const = 0;

protected:
    ~PhoneAccessHost() = default;
};

class PhoneAccess {
public:
    virtual ~PhoneAccess() = default;

    // The status record sent to local peers after `hello` and whenever it changes.
    virtual TermProtocol::RemoteStatus status() = 0;
    // A `remoteConfig` from the app.
    virtual void apply(const TermProtocol::RemoteConfig& config) = 0;
    // A `pairDecision` from the app.
    virtual void decide(const TermProtocol::PairDecision& decision) = 0;
    // Forgets a paired phone (the phone store's remove). The daemon then drops that phone's connections
    // and calls publishStatus().
    virtual void removePhone(const Uuid& phoneId) = 0;
    // Sends `remoteStatus` to every local peer.
    virtual void publishStatus() = 0;
    // A `tailnetSignOut` from the app: signs the tailnet bridge out.
    virtual void tailnetSignOut() = 0;
    // Every frame of a phone connection that has not authenticated yet.
    virtual void handleUnauthorized(const TermProtocol::Frame& frame, const std::shared_ptr<Peer>& peer) = 0;
    // Called after the daemon dropped a phone connection; forgets its bookkeeping.
    virtual void peerLeft(const std::shared_ptr<Peer>& peer) = 0;
    // The phone service's part of the once-a-second housekeeping tick.
    virtual void tick() = 0;
    // Ends phone access before the process exits (listener, bridge, connections).
    virtual void stop() = 0;
};

} // namespace corvalune::termd
