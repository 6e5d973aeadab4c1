/*
 * Reads whole files, creates missing folders and replaces files by way of a temporary one. A write
 * picks its target, fills a fresh temporary file beside it, syncs that and only then renames it,
 * so each step must succeed before the next may run. Failures come back as error codes taken from
 * errno, which is why it is read before any cleanup call can overwrite it.
 */
#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace corvalune {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// Twelve random bytes as hex: a name nobody can guess and lay a trap under beforehand.
std::string randomSuffix()
{
    std::uint8_t bytes[12];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < got; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::error_code readWholeFile(const fs::path& file, std::string& out, Links links)
{
    const int noFollow = links == Links::refuse ? O_NOFOLLOW : 0;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
    if (fd < 0) return lastError();
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may change errno.
            std::error_code error = lastError();
            ::close(fd);
            return error;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Assigned only after a complete read, so on an error the caller's string keeps its old value.
    out = std::move(text);
    return {};
}

std::error_code makeOwnFolders(const fs::path& folder)
{
    std::vector<fs::path> missing;
    // Climbs until a folder exists. A relative path ends at the empty path: for a/b with neither
    // there, missing becomes a/b, a.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat status {};
        if (::stat(at.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
            break;
        }
        if (errno != ENOENT) return lastError();
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    // Collected deepest first, so made in reverse: a parent must exist before its child.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // One made meanwhile by someone else is theirs: it is used as it is.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return lastError();
    }
    return {};
}

fs::path linkTarget(const fs::path& file)
{
    fs::path at = file;
    // As many links as the kernel follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error))) break;
        fs::path target = fs::read_symlink(at, error);
        if (error) break;
        // A relative target counts from the link's own folder, not the working directory:
        // /home/u/.rc naming dots/rc gives /home/u/dots/rc.
        at = target.is_absolute() ? target : folderOf(at) / target;
    }
    return at;
}

std::error_code writeFileAtomically(const fs::path& file, std::initializer_list<std::string_view> pieces, mode_t mode,
                                    AtLink atLink)
{
    const fs::path target = atLink == AtLink::writeThrough ? linkTarget(file) : file;
    const fs::path folder = folderOf(target);
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // In the target's own folder because rename cannot cross file systems.
        temporary = folder / ("." + target.filename().string() + ".tmp-" + randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try with a new suffix; other errors would
        // repeat.
        if (fd < 0 && errno != EEXIST) return lastError();
    }
    if (fd < 0) return lastError();
    bool ok = true;
    for (auto piece : pieces) ok = ok && writeAll(fd, piece);
    // The mode is set here because open's mode is cut by the umask, and until now the file stays
    // closed to others. The fsync comes before the rename so that the new name never reaches the
    // disk ahead of its contents.
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // The && chain stops at the first failure, so errno still belongs to that step.
    std::error_code error = ok ? std::error_code() : lastError();
    // Close can report a late write error, which also stops the rename; an earlier error is kept.
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk only with the folder.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so failing to open or sync the folder is not reported.
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

} // namespace corvalune
