#pragma once
// The TCP ports one process listens on, read from its own descriptors. Tests run side by side, so "nothing
// answers on port N" says nothing about the process under test; this does.

#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace corvalune::test {

inline std::set<std::uint16_t> listeningTcpPorts(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    // Socket inode of every listening TCP socket in the process's network namespace, with its port.
    std::map<std::string, std::uint16_t> listening;
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(proc + table);
        std::string line;
        std::getline(in, line); // heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                  inode))
                continue;
            const auto colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;
            listening[inode] = static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
        }
    }
    std::set<std::uint16_t> ports;
    DIR* fds = ::opendir((proc + "/fd").c_str());
    if (!fds) return ports;
    while (const dirent* entry = ::readdir(fds)) {
        char target[128];
        const auto length = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof target - 1);
        if (length <= 0) continue;
        const std::string link(target, static_cast<std::size_t>(length));
        if (link.rfind("socket:[", 0) != 0 || link.back() != ']') continue;
        const auto found = listening.find(link.substr(8, link.size() - 9));
        if (found != listening.end()) ports.insert(found->second);
    }
    ::closedir(fds);
    return ports;
}

} // namespace corvalune::test
