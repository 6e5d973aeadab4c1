#include "Corvalune/terminal/ProcessReader.hpp"

#include "platform/ProgramNames.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string_view>

namespace corvalune::app {
namespace {

std::optional<std::string> readLink(int pid, const char* entry)
{
    if (pid <= 0) return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/" + entry;
    std::array<char, 4096> buffer{};
    ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 1 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

} // namespace

std::shared_ptr<ProcessReader> ProcessReader::system()
{
    static auto* reader = new std::shared_ptr<ProcessReader>(std::make_shared<ProcProcessReader>());
    return *reader;
}

std::optional<std::string> ProcProcessReader::executablePath(int pid) const { return readLink(pid, "exe"); }

std::optional<std::string> ProcProcessReader::currentDirectory(int pid) const { return readLink(pid, "cwd"); }

std::optional<std::string> ProcProcessReader::processName(int pid) const
{
    if (pid <= 0) return std::nullopt;
    std::string file = "/proc/" + std::to_string(pid) + "/comm";
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 256> buffer{};
    ssize_t length = ::read(fd, buffer.data(), buffer.size() - 1);
    ::close(fd);
    if (length < 1) return std::nullopt;
    std::string name(buffer.data(), static_cast<std::size_t>(length));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (name.empty()) return std::nullopt;
    // The kernel cuts names at 15 bytes; the executable's own name is the whole one.
    if (name.size() == 15) {
        if (auto exe = executablePath(pid)) {
            std::string base = ProgramNames::lastPathComponent(*exe);
            if (base.starts_with(name)) return base;
        }
    }
    return name;
}

} // namespace corvalune::app
