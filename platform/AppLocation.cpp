/*
 * Works out an install tree's root and its front program from the text of a program's path. The
 * disk is asked only whether the front exists and what /proc/self/exe names.
 */
#include "platform/AppLocation.hpp"

namespace corvalune {

namespace fs = std::filesystem;

namespace {

bool inHelperFolder(const fs::path& program)
{
    const fs::path folder = program.parent_path();
    return folder.filename() == "corvalune-terminal" && folder.parent_path().filename() == "libexec";
}

} // namespace

fs::path AppLocation::prefixOf(const fs::path& program)
{
    const fs::path folder = program.parent_path();
    // Both /usr/libexec/corvalune-terminal/corvalune-terminal and /usr/bin/corvalune-terminal give
    // /usr.
    return inHelperFolder(program) ? folder.parent_path().parent_path() : folder.parent_path();
}

fs::path AppLocation::frontOf(const fs::path& program)
{
    if (!inHelperFolder(program) || program.filename() != programName) return program;
    const fs::path front = prefixOf(program) / "bin" / programName;
    std::error_code error;
    // An error from exists counts as no front, so the caller still gets a path.
    return fs::exists(front, error) ? front : program;
}

fs::path AppLocation::ownExecutable()
{
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

} // namespace corvalune
