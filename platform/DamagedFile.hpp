#pragma once
// A file that can no longer be read as what it should hold is put beside itself rather than written over:
// the user's data may still be in it, for a repair by hand or a look by support.
//
// "settings.json" becomes "settings.damaged-20261217T093512Z.json" (the time it was moved, UTC); a second
// one in the same second gets "-2", "-3", … after the time. An existing file is never replaced.

#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace corvalune {

class DamagedFile {
public:
    DamagedFile() = delete;

    // Renames `file` in its own folder under a name that says it is damaged. With `keep`, only that many
    // of the newest damaged copies of this file stay; older ones are removed. The new path, or none (errno
    // set) when the rename failed; the file is then where it was.
    static std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file,
                                                          std::optional<std::size_t> keep = std::nullopt,
                                                          std::time_t now = std::time(nullptr));

    // Makes `folder` (in a folder of ours) a folder of ours to keep files in, as a file of ours is checked
    // before it is read: made with mode 0700 when nothing is there. Anything else at its name (a symbolic
    // link, which is never followed; a file; a folder of another user) is moved aside as damaged first and a
    // fresh folder made, so nothing is ever written through it. Where it was moved goes to `movedTo`. An
    // error when it cannot be moved or the folder cannot be made.
    static std::error_code makeOwnFolder(const std::filesystem::path& folder,
                                         std::optional<std::filesystem::path>* movedTo = nullptr,
                                         std::time_t now = std::time(nullptr));

    // The damaged copies of `file` in its folder, oldest first.
    static std::vector<std::filesystem::path> copies(const std::filesystem::path& file);
};

} // namespace corvalune
