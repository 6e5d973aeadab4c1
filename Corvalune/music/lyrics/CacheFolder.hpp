#pragma once
// The per-user folders of the lyrics and artwork caches: under $XDG_CACHE_HOME/Corvalune (~/.cache when
// unset), owner-only, since what they hold tells what the user listens to.

#include <filesystem>
#include <string_view>

namespace corvalune::app {

class CacheFolder {
public:
    // "<cache home>/Corvalune/<name>". Without any home folder: a per-user folder in $XDG_RUNTIME_DIR, else
    // "corvalune-<uid>" in the temporary folder (never a name other users could plant beforehand and share).
    static std::filesystem::path defaultPath(std::string_view name);

    // Creates the folder and its parents; the folder itself gets mode 0700. True when it then is a real
    // folder (not a symbolic link) owned by this user; a folder that fails this must not be used.
    static bool prepare(const std::filesystem::path& folder);

    // Whether the folder exists as a real folder owned by this user.
    static bool isOwnedFolder(const std::filesystem::path& folder);

    // Deletes every item in the folder, keeping the folder; errors are ignored.
    static void removeContents(const std::filesystem::path& folder);
};

} // namespace corvalune::app
