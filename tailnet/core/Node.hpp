#pragma once
// The running node: the embedded tailnet node, its local control client, and the forwarding.

#include <utility>

#include "tailnet/core/Forwarder.hpp"
#include "tailnet/core/Status.hpp"
#include "tailnet/core/TailnetNode.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace corvalune::tailnet {

class Node {
public:
    static constexpr std::chrono::seconds statusTimeout{3};

    struct StartResult {
        std::unique_ptr<Node> node;
        std::string error;
    };

    // Creates `dir` (0700, with missing parents) and starts `srv` in it.
    static StartResult start(boost::asio::io_context& io, std::unique_ptr<TailnetNode> srv, const std::string& dir,
                             const std::string& hostname);

    // Never fails: a failed query is state "Starting" with its error.
    Status status();
    // Opens the tailnet listener and starts relaying; an error only when it cannot listen.
    std::string forward(const std::string& port, const std::string& target);
    std::string logout(std::chrono::steady_clock::duration timeout);
    std::string close();

private:
    Node(boost::asio::io_context& io, std::unique_ptr<TailnetNode> srv, std::shared_ptr<LocalClient> lc);

    boost::asio::io_context& io_;
    std::unique_ptr<TailnetNode> srv;
    std::shared_ptr<LocalClient> lc;
    std::shared_ptr<Forwarder> forwarder_;
};

// mkdir -p with mode 0700 for the folders it creates; existing folders keep their mode.
std::string makeFolders(const std::string& dir);

} // namespace corvalune::tailnet
