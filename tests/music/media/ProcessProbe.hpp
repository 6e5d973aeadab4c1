#pragma once
// What is still alive: live (not zombie) processes of a process group, and a single pid.

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>

namespace corvalune::app::test {

// Fields after the command name of /proc/<pid>/stat: state, ppid, pgrp.
inline bool readStat(pid_t pid, char& state, pid_t& group)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 2));
    pid_t parent = 0;
    rest >> state >> parent >> group;
    return static_cast<bool>(rest);
}

inline bool isAlive(pid_t pid)
{
    char state = 0;
    pid_t group = 0;
    return readStat(pid, state, group) && state != 'Z' && state != 'X';
}

inline int liveMembersOfGroup(pid_t group)
{
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    while (auto* entry = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        char state = 0;
        pid_t g = 0;
        if (readStat(pid, state, g) && g == group && state != 'Z' && state != 'X') ++count;
    }
    closedir(proc);
    return count;
}

} // namespace corvalune::app::test
