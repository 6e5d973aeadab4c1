/*
 * Chooses, creates, checks and empties per-user cache folders. The location comes from a chain of
 * environment variables and the account's home entry, ending in the temporary folder. Preparing a
 * folder creates it first and then checks what is really there, since it may have existed already.
 */
#include "Corvalune/music/lyrics/CacheFolder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace corvalune::app {
namespace {

std::filesystem::path absoluteVariable(const char* name)
{
    // Unset, empty and relative values all give an empty path, which callers take as the signal to
    // try the next place.
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path{};
}

std::filesystem::path homeFolder()
{
    if (auto home = absoluteVariable("HOME"); !home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir) {
        std::filesystem::path path(entry->pw_dir);
        if (path.is_absolute()) return path;
    }
    return {};
}

} // namespace

std::filesystem::path CacheFolder::defaultPath(std::string_view name)
{
    std::filesystem::path root = absoluteVariable("XDG_CACHE_HOME");
    if (root.empty()) {
        if (auto home = homeFolder(); !home.empty()) root = home / ".cache";
    }
    if (root.empty()) root = absoluteVariable("XDG_RUNTIME_DIR");
    if (root.empty()) {
        std::error_code ignored;
        // The user id in the name keeps the folders of different users apart in a shared temporary
        // folder.
        root = std::filesystem::temp_directory_path(ignored) / ("corvalune-" + std::to_string(::geteuid()));
    }
    return root / "Corvalune" / std::string(name);
}

bool CacheFolder::isOwnedFolder(const std::filesystem::path& folder)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder fails the directory test.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool CacheFolder::prepare(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    // An existing item is accepted here and judged by the ownership check, which must come before
    // chmod because chmod follows links.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!isOwnedFolder(folder)) return false;
    ::chmod(folder.c_str(), 0700);
    // The two folders above must belong to this user (or the system) as well: another user who owned
    // one of them could swap the cache folder for one of their own.
    std::filesystem::path above = folder.parent_path();
    // For "/home/u/.cache/Corvalune/Artwork" this checks "Corvalune" and ".cache". The walk ends
    // early at the root.
    for (int level = 0; level < 2 && !above.empty() && above != above.root_path(); ++level) {
        struct stat info {};
        if (::stat(above.c_str(), &info) != 0 || (info.st_uid != ::geteuid() && info.st_uid != 0)) return false;
        above = above.parent_path();
    }
    return true;
}

void CacheFolder::removeContents(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return;
    for (const auto& entry : it) {
        std::error_code ignored;
        // A symbolic link is removed itself, not its target, and an item that cannot be deleted
        // does not stop the loop.
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

} // namespace corvalune::app
