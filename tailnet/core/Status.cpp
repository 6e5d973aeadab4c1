#include "tailnet/core/Status.hpp"

#include <nlohmann/json.hpp>

namespace corvalune::tailnet {

std::string Status::json() const
{
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["state"] = state;
    const std::pair<const char*, const std::string*> optional[] = {
        {"authURL", &authURL}, {"ip", &ip}, {"dns", &dnsName}, {"account", &account}, {"error", &error}};
    for (const auto& [key, value] : optional) {
        if (!value->empty())
            line[key] = *value;
    }
    // Texts from the node may hold bytes that are not UTF-8; they must not stop the line.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status Status::fromNode(const NodeStatus& node)
{
    Status status;
    status.state = node.backendState;
    status.authURL = node.authURL;
    for (const auto& address : node.tailscaleIPs) {
        if (address.is_v4()) {
            status.ip = address.to_string();
            break;
        }
    }
    if (node.self) {
        status.dnsName = node.self->dnsName;
        if (!status.dnsName.empty() && status.dnsName.back() == '.')
            status.dnsName.pop_back();
        auto profile = node.userLogins.find(node.self->userId);
        if (profile != node.userLogins.end())
            status.account = profile->second;
    }
    return status;
}

} // namespace corvalune::tailnet
