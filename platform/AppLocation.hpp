#pragma once
// Where the programs of an install tree (or a build's staged tree) sit. <prefix>/bin/corvalune-terminal is
// what people and desktops run: a small front that hands an action to the running app over the session bus,
// and otherwise becomes the app, <prefix>/libexec/corvalune-terminal/corvalune-terminal, beside its helpers.

#include <filesystem>

namespace corvalune {

class AppLocation {
public:
    AppLocation() = delete;

    static constexpr const char* helperFolder = "libexec/corvalune-terminal";
    static constexpr const char* programName = "corvalune-terminal";

    // The tree a program belongs to: three folders up from one in the helper folder, else two (bin/).
    static std::filesystem::path prefixOf(const std::filesystem::path& program);

    // What desktops should run to reach the program at `program`: the front in bin/ when the program is the
    // app in the helper folder and the front is there, else the program itself.
    static std::filesystem::path frontOf(const std::filesystem::path& program);

    // This process's executable (the kernel's path, symbolic links resolved); empty when unreadable.
    static std::filesystem::path ownExecutable();
};

} // namespace corvalune
