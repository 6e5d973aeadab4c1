#pragma once
// Replacing a file so that readers see either the old contents or the new ones, never a part.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvalune::app {

// Writes `text` to a temporary file beside `file` (created with `mode`, less the umask), flushes it to disk
// and renames it over `file`. The folder must exist. False with errno set when any step fails; the
// temporary file is then removed.
bool replaceFileAtomically(const std::filesystem::path& file, const std::string& text, mode_t mode);

} // namespace corvalune::app
