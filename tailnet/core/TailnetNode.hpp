#pragma once
// The embedded tailnet node as the bridge uses it: start with a state folder and host name, listen on
// the tailnet side, a local control client (status without peers, interactive login, logout), close.
// Errors are texts; an empty text means success.

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include "tailnet/core/ByteStream.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::tailnet {

using Deadline = std::chrono::steady_clock::time_point;

// What the node is told at start. It writes no logs anywhere: both of its log outputs are discarded.
struct NodeConfig {
    std::string dir;
    std::string hostname;
};

// The node's own record in a status answer.
struct NodeSelf {
    std::string dnsName;
    std::int64_t userId = 0;
};

// A status answer without the list of peers.
struct NodeStatus {
    std::string backendState;
    std::string authURL;
    std::vector<boost::asio::ip::address> tailscaleIPs; // the node's own addresses, in its order
    std::optional<NodeSelf> self;
    std::map<std::int64_t, std::string> userLogins; // user profiles: user id -> login name
};

struct NodeStatusResult {
    std::optional<NodeStatus> status;
    std::string error;
};

// The node's local control client; safe for use from several threads at once.
class LocalClient {
public:
    virtual ~LocalClient() = default;
    virtual NodeStatusResult statusWithoutPeers(Deadline deadline) = 0;
    virtual std::string startLoginInteractive(Deadline deadline) = 0;
    virtual std::string logout(Deadline deadline) = 0;
};

class TailnetNode {
public:
    virtual ~TailnetNode() = default;

    // Turns off the node's upload of its logs; called before anything else.
    virtual void disableLogUpload() = 0;
    virtual std::string start(const NodeConfig& config) = 0;
    virtual std::shared_ptr<LocalClient> localClient(std::string& error) = 0;
    // Listens for TCP on the node's tailnet addresses only, at `port` as given.
    virtual std::unique_ptr<TailnetListener> listen(const std::string& port, std::string& error) = 0;
    virtual std::string close() = 0;
};

// The node the bridge runs. There is no real tailnet node, only the loopback stand-in: unless it is
// asked for explicitly (CORVALUNE_TAILNET_STANDIN=1, for tests), the node refuses to start with the
// text a build without a tailnet shows.
std::unique_ptr<TailnetNode> makeTailnetNode(boost::asio::io_context& io);

inline constexpr const char* noTailnetText = "This build of Corvalune has no built-in Tailscale.";

} // namespace corvalune::tailnet
