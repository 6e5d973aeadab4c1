#pragma once
// A local stand-in for the embedded tailnet node, for tests only. It joins no tailnet and opens nothing
// beyond loopback:
//  - its sign-in lives in "standin-state.json" in the state folder (0600), so it outlasts a restart;
//  - signed out it reports "NeedsLogin"; an interactive login yields an address on 127.0.0.1 with a
//    one-time random token, and an HTTP GET of that address signs it in;
//  - signed in it reports "Running" with documentation-range addresses, a ".invalid" DNS name and the
//    account "stand-in";
//  - its "tailnet side" is a TCP listener on 127.0.0.1 at a port the system chooses (so it never clashes
//    with the daemon's own listener), written as "127.0.0.1:<port>" to "standin-tailnet-<port>" in the
//    state folder; while signed out it closes every connection at once.

#include <utility>

#include "tailnet/core/TailnetNode.hpp"

#include <memory>

namespace corvalune::tailnet {

class StandInNode final : public TailnetNode {
public:
    struct State;

    explicit StandInNode(boost::asio::io_context& io);
    ~StandInNode() override;

    void disableLogUpload() override;
    std::string start(const NodeConfig& config) override;
    std::shared_ptr<LocalClient> localClient(std::string& error) override;
    std::unique_ptr<TailnetListener> listen(const std::string& port, std::string& error) override;
    std::string close() override;

    static constexpr const char* stateFileName = "standin-state.json";
    static constexpr const char* endpointFilePrefix = "standin-tailnet-";
    static constexpr const char* signedInText = "Signed in to the stand-in tailnet. No real tailnet was joined.\n";

private:
    std::shared_ptr<State> state_;
};

} // namespace corvalune::tailnet
