// Stands in for the daemon when the client starts it: reports how it was started into $STUB_REPORT, adds a
// line to $STUB_LAUNCHES for every start, and with $STUB_GO (a FIFO) says on its ready descriptor that it
// listens only once the test writes there (the test's own listener plays the daemon from then on).

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void countLaunch()
{
    const char* launches = std::getenv("STUB_LAUNCHES");
    if (!launches) return;
    int fd = ::open(launches, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, "launch\n", 7);
    ::close(fd);
}

// Waits until the test writes to the FIFO, then writes the ready byte to descriptor 3. The wait is bounded,
// so a test that fails before it says so leaves no stub behind for long.
int sayListeningWhenTold(const char* go)
{
    int fd = ::open(go, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    pollfd watch{fd, POLLIN, 0};
    int result = ::poll(&watch, 1, 60000);
    ::close(fd);
    if (result <= 0 || !(watch.revents & POLLIN)) return 1;
    return ::write(3, "!", 1) == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    countLaunch();
    if (const char* go = std::getenv("STUB_GO")) return sayListeningWhenTold(go);
    const char* report = std::getenv("STUB_REPORT");
    if (!report) return 1;
    std::string text;
    for (int i = 0; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
    text += std::string("session-leader ") + (getsid(0) == getpid() ? "yes" : "no") + "\n";
    if (DIR* fds = opendir("/proc/self/fd")) {
        int own = dirfd(fds);
        while (dirent* entry = readdir(fds)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            char target[4096] = {};
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            text += std::string("fd ") + entry->d_name + " " + (n > 0 ? target : "?") + "\n";
        }
        closedir(fds);
    }
    std::string partial = std::string(report) + ".part";
    if (FILE* out = std::fopen(partial.c_str(), "w")) {
        std::fputs(text.c_str(), out);
        std::fclose(out);
        std::rename(partial.c_str(), report);
    }
    return 0;
}
