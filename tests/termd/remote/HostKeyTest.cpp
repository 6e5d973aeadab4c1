// Which connections count as coming from the same host.

#include "termd/remote/Remote.hpp"

#include <gtest/gtest.h>

namespace corvalune::termd {
namespace {

TEST(HostKey, Table)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"10.0.0.2", "10.0.0.2"},
        {"::ffff:10.0.0.2", "10.0.0.2"},
        {"fe80::1%en0", "fe80::1"},
        {"fe80::1%en1", "fe80::1"},
        {"::1", "::1"},
        {"2001:db8::ffff:1", "2001:db8::ffff:1"},
    };
    for (const auto& [address, key] : rows) EXPECT_EQ(Remote::hostKey(address), key) << address;
}

} // namespace
} // namespace corvalune::termd
