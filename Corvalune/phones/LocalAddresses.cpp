/*
 * Turns the system's network interfaces into a short list of IPv4 addresses, best link first.
 * current copies the system's list into plain records and hands them to listed, which drops the
 * unusable ones, asks kind for the link of each remaining address and sorts by order. kind looks
 * at the address before the interface name. Because listed takes plain records, the same rules
 * also run over a list made by hand.
 */
#include "Corvalune/phones/LocalAddresses.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>

namespace corvalune::app::LocalAddresses {
namespace {

bool startsWith(std::string_view name, std::initializer_list<std::string_view> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; });
}

// The decimal pieces of a dotted address; pieces that are empty or do not read are dropped.
std::vector<long> numbers(std::string_view address)
{
    std::vector<long> out;
    std::size_t start = 0;
    // The <= lets the piece after the last dot be read, even when it is empty. A piece must read
    // to its end to count, so "1.2.3.x" gives three numbers and kind turns it down.
    while (start <= address.size()) {
        std::size_t dot = address.find('.', start);
        if (dot == std::string_view::npos) dot = address.size();
        std::string_view piece = address.substr(start, dot - start);
        long value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) out.push_back(value);
        start = dot + 1;
    }
    return out;
}

} // namespace

std::optional<std::string> kind(std::string_view address, std::string_view interface)
{
    auto n = numbers(address);
    if (n.size() != 4) return std::nullopt;
    // The shared address range the tailnet hands out, whatever link carries it.
    if (n[0] == 100 && n[1] >= 64 && n[1] <= 127) return std::string(tailscale);
    // Link-local addresses go before the names are looked at, so one on "eth0" is dropped rather
    // than listed as Ethernet.
    if (n[0] == 169 && n[1] == 254) return std::nullopt;
    if (startsWith(interface, {"tailscale"})) return std::string(tailscale);
    if (startsWith(interface, {"en", "eth", "wl"})) return std::string(wifiOrEthernet);
    if (startsWith(interface, {"utun", "tun", "tap", "wg", "ppp", "ipsec"})) return std::string(vpn);
    // Bridges of containers and virtual machines: a phone cannot reach them. A plain "br0" is usually the
    // computer's own LAN bridge and stays.
    if (startsWith(interface,
                   {"bridge", "docker", "br-", "veth", "virbr", "lxcbr", "lxdbr", "podman", "cni", "vboxnet", "vmnet"}))
        return std::nullopt;
    return std::string(network);
}

int order(std::string_view kind)
{
    if (kind == wifiOrEthernet) return 0;
    if (kind == tailscale) return 1;
    if (kind == vpn) return 2;
    if (kind == network) return 3;
    return 9;
}

std::vector<Entry> listed(const std::vector<Interface>& interfaces)
{
    std::vector<Entry> out;
    for (const auto& item : interfaces) {
        if (!(item.flags & IFF_UP) || (item.flags & IFF_LOOPBACK) || !item.address) continue;
        if (item.address->ss_family != AF_INET) continue;
        std::array<char, 1025> host{};
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&*item.address), sizeof(sockaddr_in), host.data(),
                          host.size(), nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        std::string address = host.data();
        auto k = kind(address, item.name);
        if (!k) continue;
        // An address found on two interfaces is listed once, with the kind of the first interface
        // that gave it one.
        if (std::any_of(out.begin(), out.end(), [&](const Entry& e) { return e.address == address; })) continue;
        out.push_back(Entry{address, *k});
    }
    // Stable, so addresses of equal rank keep the order of the interfaces.
    std::stable_sort(out.begin(), out.end(),
                     [](const Entry& a, const Entry& b) { return order(a.kind) < order(b.kind); });
    return out;
}

std::vector<Entry> current()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    // Names and addresses are copied out, since the system's list is freed before listed runs.
    std::vector<Interface> interfaces;
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        Interface entry;
        entry.name = item->ifa_name ? item->ifa_name : "";
        entry.flags = item->ifa_flags;
        if (item->ifa_addr && item->ifa_addr->sa_family == AF_INET) {
            // An IPv4 entry may be only as large as sockaddr_in; copying a whole sockaddr_storage
            // from it could read past its end.
            sockaddr_storage storage{};
            std::copy_n(reinterpret_cast<const char*>(item->ifa_addr), sizeof(sockaddr_in),
                        reinterpret_cast<char*>(&storage));
            entry.address = storage;
        } else if (item->ifa_addr) {
            sockaddr_storage storage{};
            // For other families the family alone is kept, which is enough for listed to skip the
            // entry.
            storage.ss_family = item->ifa_addr->sa_family;
            entry.address = storage;
        }
        interfaces.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return listed(interfaces);
}

} // namespace corvalune::app::LocalAddresses
