#pragma once
// The bridge program's flow: command line, node start, forwarding, the status loop on the calling
// thread and the standard-input reader on a thread of its own.

#include <utility>

#include <boost/asio/io_context.hpp>

#include "tailnet/core/TailnetNode.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace corvalune::tailnet {

class Bridge {
public:
    using NodeFactory = std::function<std::unique_ptr<TailnetNode>(boost::asio::io_context&)>;

    static constexpr std::chrono::seconds pollInterval{1};
    static constexpr std::chrono::seconds logoutTimeout{10};

    // Runs the program with descriptors for input, output and errors; returns the exit status. Tests poll
    // more often than the program does.
    static int run(const std::vector<std::string>& args, const NodeFactory& makeNode, int in = 0, int out = 1,
                   int err = 2, std::chrono::steady_clock::duration poll = pollInterval);
};

} // namespace corvalune::tailnet
