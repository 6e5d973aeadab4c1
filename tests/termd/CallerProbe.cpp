// caller-probe <socket> [--exit]: connects to the unix socket and waits until the other end closes it,
// so the test can look at a live peer. With --exit it leaves at once after connecting.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Tests flip a byte of this text to make a copy that still runs but no longer matches its record.
extern "C" const char probeMarker[] = "corvalune-probe-marker";

int main(int argc, char** argv)
{
    if (argc < 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "usage: caller-probe <socket> [--exit] (%s)\n", probeMarker);
        return 2;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, argv[1]);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    if (argc > 2 && std::strcmp(argv[2], "--exit") == 0) return 0;
    char byte;
    while (read(fd, &byte, 1) > 0) {}
    return 0;
}
