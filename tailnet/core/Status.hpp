#pragma once
// The bridge's status line: six texts written as one compact JSON object, keys in a fixed order and
// empty texts left out.

#include "tailnet/core/TailnetNode.hpp"

#include <string>

namespace corvalune::tailnet {

struct Status {
    std::string state;
    std::string authURL;
    std::string ip;
    std::string dnsName;
    std::string account;
    std::string error;

    // The status line without its line break.
    std::string json() const;

    // What a successful status query says: the first IPv4 address, the DNS name less one trailing
    // dot, and the account when the answer holds the profile of the node's user.
    static Status fromNode(const NodeStatus& node);

    bool operator==(const Status&) const = default;
};

} // namespace corvalune::tailnet
