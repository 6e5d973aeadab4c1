#pragma once
// One descriptor passed over a unix socket in a one-byte message: how the test client program hands the
// connection the daemon admitted to the benchmark that started it. Not copyable: the message points into it.

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

namespace corvalune::test {

class DescriptorMessage {
public:
    DescriptorMessage()
    {
        message_.msg_iov = &piece_;
        message_.msg_iovlen = 1;
        message_.msg_control = control_;
        message_.msg_controllen = sizeof control_;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    bool send(int socket, int fd)
    {
        cmsghdr* header = CMSG_FIRSTHDR(&message_);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        return sendmsg(socket, &message_, MSG_NOSIGNAL) == 1;
    }

    // The descriptor that came, or -1.
    int receive(int socket)
    {
        if (recvmsg(socket, &message_, MSG_CMSG_CLOEXEC) != 1) return -1;
        cmsghdr* header = CMSG_FIRSTHDR(&message_);
        if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) return -1;
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        return fd;
    }

private:
    char marker_ = 'H';
    iovec piece_{&marker_, 1};
    alignas(cmsghdr) char control_[CMSG_SPACE(sizeof(int))] = {};
    msghdr message_{};
};

} // namespace corvalune::test
