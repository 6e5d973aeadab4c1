// A sealed process keeps its /proc entries from other processes of its user, and opens them again when
// unsealed: the reason the app opens up while the daemon's caller check reads them.
#include "platform/ProcessPrivacy.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvalune {
namespace {

// In a child that runs as an ordinary user (root may read any process): 0 when every step held, else
// the number of the step that did not.
int sealedChild()
{
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 1;
    int toReader[2], fromReader[2];
    if (pipe(toReader) != 0 || pipe(fromReader) != 0) return 2;
    pid_t self = getpid();
    pid_t reader = fork();
    if (reader == 0) {
        // Another process of the same user: tries the environment each time it is told to.
        close(toReader[1]);
        close(fromReader[0]);
        char command;
        while (read(toReader[0], &command, 1) == 1) {
            std::string path = "/proc/" + std::to_string(self) + "/environ";
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            char answer = fd >= 0 ? 'y' : errno == EACCES ? 'n' : '?';
            if (fd >= 0) close(fd);
            if (write(fromReader[1], &answer, 1) != 1) _exit(1);
        }
        _exit(0);
    }
    close(toReader[0]);
    close(fromReader[1]);
    if (reader < 0) return 7;
    auto ask = [&] {
        char answer = 0;
        if (write(toReader[1], "?", 1) != 1 || read(fromReader[0], &answer, 1) != 1) return '!';
        return answer;
    };
    int failed = 0;
    if (!ProcessPrivacy::seal() || !ProcessPrivacy::sealed())
        failed = 3;
    else if (ask() != 'n')
        failed = 4;
    else if (!ProcessPrivacy::unseal() || ProcessPrivacy::sealed())
        failed = 5;
    else if (ask() != 'y')
        failed = 6;
    close(toReader[1]);
    waitpid(reader, nullptr, 0);
    return failed;
}

TEST(ProcessPrivacy, SealedProcessIsHiddenFromItsOwnUserUntilUnsealed)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(sealedChild());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

} // namespace
} // namespace corvalune
