#include "tailnet/core/Status.hpp"

#include "protocol/Records.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace corvalune::tailnet {

namespace {

std::optional<std::string> unlessEmpty(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

std::string Status::json() const
{
    // The daemon reads the line as the protocol's record: its keys, written in the record's order.
    const TermProtocol::TailnetStatus record{
        state, unlessEmpty(authURL), unlessEmpty(ip), unlessEmpty(dnsName), unlessEmpty(account), unlessEmpty(error)};
    const json::Json fields = record.toJson();
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    for (const char* key : TermProtocol::TailnetStatus::keys) {
        auto found = fields.find(key);
        if (found != fields.end()) line[key] = *found;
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
        if (!status.dnsName.empty() && status.dnsName.back() == '.') status.dnsName.pop_back();
        auto profile = node.userLogins.find(node.self->userId);
        if (profile != node.userLogins.end()) status.account = profile->second;
    }
    return status;
}

} // namespace corvalune::tailnet
