/*
 * Writes the text to a sibling temporary file, syncs it and renames it over the target, which
 * stays untouched until that last step.
 */
#include "Corvalune/base/AtomicFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvalune::app {
namespace {

bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop resumes after those taken.
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool replaceFileAtomically(const std::filesystem::path& file, const std::string& text, mode_t mode)
{
    auto temp = file;
    temp += ".tmp." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // close() stands first in the condition so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), file.c_str()) == 0) return true;
    // unlink() may overwrite errno, so the cause is kept across it.
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

} // namespace corvalune::app
