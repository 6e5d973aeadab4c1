#pragma once
// Processes a GUI test caused that are not its children: the daemon the app starts detached in a session of
// its own, and the shells of that daemon. Each test puts a token of its own into the app's environment,
// which all of them inherit; they are found by that exact entry in /proc/<pid>/environ and ended by pid.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace corvalune::test {

// True when /proc/<pid>/environ holds exactly the entry "NAME=value".
inline bool environmentHas(pid_t pid, const std::string& entry)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < all.size();) {
        auto end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        if (all.compare(at, end - at, entry) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The processes whose environment holds `entry`, this one excepted; only those running `exe` when given.
inline std::vector<pid_t> processesWith(const std::string& entry, const std::filesystem::path& exe = {})
{
    namespace fs = std::filesystem;
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == ::getpid()) continue;
        if (!exe.empty()) {
            std::error_code ignored;
            if (fs::read_symlink(process.path() / "exe", ignored) != exe) continue;
        }
        if (environmentHas(pid, entry)) found.push_back(pid);
    }
    return found;
}

// Gone: no such process any more, or only its zombie waiting for a parent that is not this test.
inline bool processGone(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stat.empty()) return true;
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Polls until the process is gone (true) or the bound passes (false).
inline bool waitGone(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// SIGTERM first so that a daemon can end its sessions, SIGKILL for whatever is still there.
inline void endProcesses(const std::vector<pid_t>& pids)
{
    for (pid_t pid : pids) ::kill(pid, SIGTERM);
    for (pid_t pid : pids) {
        if (waitGone(pid, std::chrono::seconds(5))) continue;
        ::kill(pid, SIGKILL);
        waitGone(pid, std::chrono::seconds(5));
    }
}

} // namespace corvalune::test
