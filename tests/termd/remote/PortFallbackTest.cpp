// With the phone port taken by another program, the listener moves to a port the system picks and the
// status names it. This test uses port 47863 itself, so CTest runs it under a lock of that port.

#include "support/PhoneFixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvalune::test {
namespace {

struct PortFallbackTest : PhoneFixture {};

TEST_F(PortFallbackTest, TakenPortMovesTheListener)
{
    // Hold 47863 on every IPv4 address; if something else holds it already, it is taken all the same.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(47863);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ::listen(holder, 1);

    startDaemon(std::nullopt);
    auto status = configure(true, true);
    ASSERT_TRUE(status) << daemon->log();
    EXPECT_TRUE(status->listening);
    ASSERT_TRUE(status->port);
    EXPECT_NE(*status->port, 47863);
    EXPECT_FALSE(status->error);
    EXPECT_TRUE(daemon->waitForLog("phones: listener failed: "));
    EXPECT_TRUE(daemon->waitForLog("phones: listening on " + std::to_string(*status->port)));

    // Phones reach it there.
    port = static_cast<std::uint16_t>(*status->port);
    EXPECT_TRUE(pair());
    ::close(holder);
}

} // namespace
} // namespace corvalune::test
