#pragma once
// Which processes hold a unix socket. A descriptor outlives the process that opened it: it is inherited by
// a fork, kept across an exec, or handed over, so the process named by a connection's credentials need
// not be the only one that can speak on it.
//
// Holders are found through /proc/<pid>/fd, which the kernel shows only for processes this one may trace
// (the same user's dumpable processes, or any with root). A process that made itself non-dumpable, or a
// descriptor in flight inside another socket's queue, cannot be seen.

#include <sys/types.h>

#include <optional>
#include <vector>

namespace corvalune {

class SocketHolders {
public:
    SocketHolders() = delete;

    // The inode of the socket at the other end of a connected unix socket, from the kernel's socket
    // diagnostics; none when they cannot be asked or have no peer for it.
    static std::optional<ino_t> peerInode(int socket);

    // The processes that hold a descriptor on the socket with this inode, among those that can be seen.
    static std::vector<pid_t> of(ino_t inode);
};

} // namespace corvalune
