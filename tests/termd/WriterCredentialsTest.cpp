// The kernel behaviour the daemon's admitted connections rely on (see LocalPeer): on a unix stream socket
// whose reader asked for credentials (SO_PASSCRED), every read carries the process that wrote its bytes,
// and bytes of two writers never come in one read, however large the reader's buffer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace corvalune::test {
namespace {

// One read: the writer the kernel named and the bytes.
std::vector<std::pair<pid_t, std::string>> readAll(int fd)
{
    std::vector<std::pair<pid_t, std::string>> reads;
    for (;;) {
        char buffer[1 << 16];
        iovec piece{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT);
        if (n <= 0) return reads;
        pid_t writer = -1;
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            writer = credentials.pid;
        }
        reads.emplace_back(writer, std::string(buffer, static_cast<std::size_t>(n)));
    }
}

TEST(WriterCredentials, EachReadCarriesOneWriterAndNamesIt)
{
    // Writers by number: 0 is this process, the others are children that write once and end.
    struct Case {
        const char* name;
        std::vector<int> writers;
    };
    const Case cases[] = {
        {"one process, several writes", {0, 0, 0}},
        {"two processes in turn", {0, 1, 0, 1}},
        {"three processes", {1, 0, 2, 2, 0}},
        {"a child first", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const int on = 1;
        ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);

        // What the reads must give: runs of one writer's bytes, each run named by its writer.
        std::vector<std::pair<pid_t, std::string>> expected;
        for (std::size_t i = 0; i < c.writers.size(); ++i) {
            const std::string bytes(1000, static_cast<char>('a' + i));
            pid_t writer = getpid();
            if (c.writers[i] == 0) {
                ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            } else {
                writer = fork();
                if (writer == 0) _exit(write(pair[1], bytes.data(), bytes.size()) == 1000 ? 0 : 1);
                ASSERT_GT(writer, 0);
                int status = 0;
                ASSERT_EQ(waitpid(writer, &status, 0), writer);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            // A child's pid is its own even when the same writer number comes again: each is a new process.
            if (!expected.empty() && expected.back().first == writer) {
                expected.back().second += bytes;
            } else {
                expected.emplace_back(writer, bytes);
            }
        }
        EXPECT_EQ(readAll(pair[0]), expected);
        close(pair[0]);
        close(pair[1]);
    }
}

} // namespace
} // namespace corvalune::test
