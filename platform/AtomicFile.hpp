#pragma once
// Our own files and folders: folders made owner-only when we make them (a folder that already exists is
// never changed: it may be /tmp or the user's home), and files replaced so that readers see either the old
// contents or the new ones, never a part.

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace corvalune {

// Makes `folder` and the missing folders above it, each with mode 0700 (less the umask). Folders that exist
// keep their mode and owner. An error when a step fails or something on the way is not a folder.
std::error_code makeOwnFolders(const std::filesystem::path& folder);

// What a reader does with a symbolic link standing at the path of the file it reads.
enum class Links {
    follow,
    // The file is ours alone: a link there fails with ELOOP, so nothing else is ever read through it.
    refuse,
};

// The whole content of `file` (opened without blocking, so a FIFO put there cannot hang the reader); an error
// (ENOENT for a missing file) when it cannot be opened or read.
std::error_code readWholeFile(const std::filesystem::path& file, std::string& out, Links links = Links::follow);

// What a symbolic link standing at the path of a file to replace means.
enum class AtLink {
    // The link is replaced by the new file; its target is never touched.
    replace,
    // The file the link names receives the new contents and the link stays (dotfiles kept elsewhere).
    writeThrough,
};

// The file a write with `writeThrough` lands in: symbolic links at `file` followed, the last one may name
// a file that does not exist yet. `file` itself when it is no link.
std::filesystem::path linkTarget(const std::filesystem::path& file);

// Writes `pieces` one after the other to a new temporary file in the target's folder (created with
// O_CREAT|O_EXCL|O_NOFOLLOW under an unpredictable name, so nothing already there is ever opened), gives
// it exactly `mode`, flushes it to disk, renames it over the target and flushes the folder. The folder must
// exist. On failure the temporary file is removed and the target is as it was.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::initializer_list<std::string_view> pieces,
                                    mode_t mode, AtLink atLink = AtLink::replace);

inline std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                                           AtLink atLink = AtLink::replace)
{
    return writeFileAtomically(file, {bytes}, mode, atLink);
}

} // namespace corvalune
