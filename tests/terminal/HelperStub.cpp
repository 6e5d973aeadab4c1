// Stands in for the daemon when the client starts it: reports how it was started into $STUB_REPORT.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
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
