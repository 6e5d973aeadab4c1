#pragma once
// This computer's IPv4 addresses that a phone on the same network could dial, with the kind of link each
// is on, best first. Loopback, link-local and container or virtual bridge addresses are left out.

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::app::LocalAddresses {

inline constexpr std::string_view wifiOrEthernet = "Wi-Fi or Ethernet";
inline constexpr std::string_view tailscale = "Tailscale";
inline constexpr std::string_view vpn = "VPN";
inline constexpr std::string_view network = "Network";

struct Entry {
    std::string address;
    std::string kind;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// One entry of the system's interface list, as getifaddrs gives it.
struct Interface {
    std::string name;
    unsigned flags = 0; // IFF_UP, IFF_LOOPBACK, ...
    std::optional<sockaddr_storage> address; // none when the system gives no address
};

// The system's interfaces now; empty when they cannot be read.
std::vector<Entry> current();
// The same rules over a given list, in its order.
std::vector<Entry> listed(const std::vector<Interface>& interfaces);

// The kind of link an address on this interface is on; none for addresses a phone cannot use.
std::optional<std::string> kind(std::string_view address, std::string_view interface);
// A kind's rank in the list: lower first.
int order(std::string_view kind);

} // namespace corvalune::app::LocalAddresses
