#pragma once
// How a process is named, the same in the daemon (whether a tab is busy) and the app (tab labels).

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvalune {

class ProgramNames {
public:
    ProgramNames() = delete;

    // The names that count as a bare shell (compared after cleanProgramName).
    static const std::set<std::string>& shells();

    // The name of a process for labels: its name, except that a version-named executable of an agent tool
    // (name like 2.1.4) is named after the tool its path shows.
    static std::optional<std::string> programName(const std::optional<std::string>& processName,
                                                  const std::optional<std::string>& executablePath);

    // Last path component, one leading "-" dropped, lower case.
    static std::string cleanProgramName(std::string_view name);

    // The last component of a path: trailing slashes ignored, "/" for the root.
    static std::string lastPathComponent(std::string_view path);
};

} // namespace corvalune
