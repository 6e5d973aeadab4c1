/*
 * Answers questions about a process from its entries under /proc, keeping nothing between calls,
 * so an answer is true only for the moment it was read. wholeName() builds on name() and
 * executablePath(), while the other methods read a single entry. A pid of zero or below, a failed
 * open and an unreadable link all come back as nullopt.
 */
#include "platform/ForegroundProcess.hpp"

#include "platform/ProgramNames.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace corvalune {

namespace {

std::optional<std::string> readLink(const std::string& path)
{
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink cuts a long target silently, so a result that fills the buffer counts as a failure
    // rather than a path.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string procPath(pid_t pid, std::string_view leaf)
{
    return "/proc/" + std::to_string(pid) + "/" + std::string(leaf);
}

} // namespace

std::optional<std::string> ForegroundProcess::name(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    int fd = open(procPath(pid, "comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> ForegroundProcess::wholeName(pid_t pid)
{
    auto cut = name(pid);
    // A shorter name cannot have been cut, so the executable is not looked up for it.
    if (!cut || cut->size() != 15) return cut;
    if (auto exe = executablePath(pid)) {
        std::string whole = ProgramNames::lastPathComponent(*exe);
        // A process may have a name unrelated to its executable, as a script has; the prefix test
        // then keeps the kernel's name.
        if (whole.starts_with(*cut)) return whole;
    }
    return cut;
}

std::optional<std::string> ForegroundProcess::executablePath(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    auto path = readLink(procPath(pid, "exe"));
    // The kernel appends these 10 bytes once the file is unlinked; the path before them still
    // names the program.
    if (path && path->ends_with(" (deleted)")) path->resize(path->size() - 10);
    return path;
}

std::optional<std::string> ForegroundProcess::currentDirectory(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    auto path = readLink(procPath(pid, "cwd"));
    if (path && path->ends_with(" (deleted)")) return std::nullopt;
    return path;
}

} // namespace corvalune
