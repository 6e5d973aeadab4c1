// The addresses offered for typing into a phone, over given interface lists.
// Guards against: Linux Wi-Fi and Ethernet names shown as a lesser kind, container and virtual bridges
// listed although a phone cannot reach them, tailnet addresses shown as a VPN, link-local, loopback,
// IPv6 and address-less entries listed, duplicates, and a sort that mixes up the system's order.

#include "Corvalune/phones/LocalAddresses.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {
namespace {

using LocalAddresses::Entry;
using LocalAddresses::Interface;

constexpr unsigned up = IFF_UP | IFF_RUNNING;

Interface v4(const std::string& name, const std::string& address, unsigned flags = up)
{
    sockaddr_storage storage{};
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &in->sin_addr), 1) << address;
    return Interface{name, flags, storage};
}

Interface v6(const std::string& name, const std::string& address)
{
    sockaddr_storage storage{};
    auto* in = reinterpret_cast<sockaddr_in6*>(&storage);
    in->sin6_family = AF_INET6;
    EXPECT_EQ(::inet_pton(AF_INET6, address.c_str(), &in->sin6_addr), 1) << address;
    return Interface{name, up, storage};
}

Interface packet(const std::string& name)
{
    sockaddr_storage storage{};
    storage.ss_family = AF_PACKET;
    return Interface{name, up, storage};
}

TEST(LocalAddresses, KindOfAddressOnInterface)
{
    struct Case {
        const char* address;
        const char* interface;
        std::optional<std::string> kind;
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        // Wired and wireless links under their Linux names, and the other system's.
        {"192.168.1.20", "wlp2s0", "Wi-Fi or Ethernet"},
        {"192.168.1.20", "wlan0", "Wi-Fi or Ethernet"},
        {"10.0.0.5", "enp3s0", "Wi-Fi or Ethernet"},
        {"10.0.0.5", "eno1", "Wi-Fi or Ethernet"},
        {"10.0.0.5", "eth0", "Wi-Fi or Ethernet"},
        {"10.0.0.5", "en0", "Wi-Fi or Ethernet"},
        // The tailnet's shared range wins whatever the interface; its own interface counts too.
        {"100.101.102.103", "utun4", "Tailscale"},
        {"100.64.0.1", "tailscale0", "Tailscale"},
        {"100.127.255.255", "eth0", "Tailscale"},
        {"10.1.2.3", "tailscale0", "Tailscale"},
        {"100.63.0.1", "eth0", "Wi-Fi or Ethernet"},
        {"100.128.0.1", "eth0", "Wi-Fi or Ethernet"},
        // Tunnels.
        {"10.8.0.2", "tun0", "VPN"},
        {"10.8.0.2", "utun4", "VPN"},
        {"10.9.0.2", "wg0", "VPN"},
        {"10.9.0.2", "ppp0", "VPN"},
        {"10.9.0.2", "ipsec0", "VPN"},
        // Link-local, and bridges of containers and virtual machines: not listed.
        {"169.254.1.2", "en0", none},
        {"169.254.1.2", "wlp2s0", none},
        {"192.168.2.1", "bridge100", none},
        {"172.17.0.1", "docker0", none},
        {"172.18.0.1", "br-1a2b3c4d5e6f", none},
        {"172.17.0.9", "veth12ab34", none},
        {"192.168.122.1", "virbr0", none},
        // Anything else is a plain network; a LAN bridge named br0 stays.
        {"192.168.1.2", "br0", "Network"},
        {"192.168.1.2", "bond0", "Network"},
        // Text that is not four numbers.
        {"10.0.5", "en0", none},
        {"10.0.0.5.1", "en0", none},
        {"fe80::1", "en0", none},
        {"", "en0", none},
        {"10..0.0.5", "en0", "Wi-Fi or Ethernet"}, // empty pieces are dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalAddresses::kind(c.address, c.interface), c.kind) << c.address << " on " << c.interface;
}

TEST(LocalAddresses, OrderOfKinds)
{
    EXPECT_EQ(LocalAddresses::order("Wi-Fi or Ethernet"), 0);
    EXPECT_EQ(LocalAddresses::order("Tailscale"), 1);
    EXPECT_EQ(LocalAddresses::order("VPN"), 2);
    EXPECT_EQ(LocalAddresses::order("Network"), 3);
    EXPECT_EQ(LocalAddresses::order("Bluetooth"), 9);
}

TEST(LocalAddresses, ListsUsableAddressesBestKindFirstKeepingSystemOrderWithinAKind)
{
    const std::vector<Interface> interfaces{
        v4("lo", "127.0.0.1", up | IFF_LOOPBACK),
        packet("wlp2s0"),
        Interface{"enp3s0", up, std::nullopt},
        v4("br0", "192.168.50.1"),
        v4("utun4", "100.101.102.103"),
        v4("wlp2s0", "192.168.1.20"),
        v6("wlp2s0", "fe80::1"),
        v4("docker0", "172.17.0.1"),
        v4("en0", "169.254.1.2"),
        v4("tun0", "10.8.0.2"),
        v4("eth1", "10.0.0.7", IFF_RUNNING), // down
        v4("enp3s0", "10.0.0.5"),
        v4("eth0", "10.0.0.5"), // the same address again: the first interface wins
        v4("virbr0", "192.168.122.1"),
    };
    const std::vector<Entry> expected{
        {"192.168.1.20", "Wi-Fi or Ethernet"}, {"10.0.0.5", "Wi-Fi or Ethernet"},
        {"100.101.102.103", "Tailscale"},      {"10.8.0.2", "VPN"},
        {"192.168.50.1", "Network"},
    };
    EXPECT_EQ(LocalAddresses::listed(interfaces), expected);
}

TEST(LocalAddresses, DuplicateAddressKeepsTheFirstInterfacesKind)
{
    const std::vector<Interface> interfaces{v4("br0", "10.0.0.5"), v4("eth0", "10.0.0.5")};
    EXPECT_EQ(LocalAddresses::listed(interfaces), (std::vector<Entry>{{"10.0.0.5", "Network"}}));
}

TEST(LocalAddresses, EmptyListGivesNothing) { EXPECT_TRUE(LocalAddresses::listed({}).empty()); }

TEST(LocalAddresses, CurrentListsNoLoopbackOnThisMachine)
{
    for (const auto& entry : LocalAddresses::current()) {
        EXPECT_NE(entry.address.rfind("127.", 0), 0u) << entry.address;
        EXPECT_NE(LocalAddresses::order(entry.kind), 9) << entry.kind;
    }
}

} // namespace
} // namespace corvalune::app
