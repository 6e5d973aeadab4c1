#pragma once
// What a tab shows: a title, an optional subtitle and a symbol, from the program in its foreground, its
// current folder and the title of an agent conversation. Also the program naming shared with the daemon.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvalune::app {

struct TerminalTabLabel {
    std::string title;
    std::optional<std::string> subtitle;
    std::string symbol;

    friend bool operator==(const TerminalTabLabel&, const TerminalTabLabel&) = default;

    // The names that count as a bare shell (compared after cleanProgramName).
    static const std::set<std::string>& shells();

    // The name of a process for labels: its name, except that a version-named executable of an agent tool
    // (name like 2.1.4) is named after the tool its path shows.
    static std::optional<std::string> programName(const std::optional<std::string>& processName,
                                                  const std::optional<std::string>& executablePath);

    static TerminalTabLabel make(const std::optional<std::string>& program, const std::optional<std::string>& directory,
                                 const std::optional<std::string>& conversation, const std::string& home);

    // Last path component, one leading "-" dropped, lower case.
    static std::string cleanProgramName(std::string_view name);
    // "~" for the home folder, "/" for the root, else the folder's last path component.
    static std::string folderName(std::string_view path, const std::string& home);
    static std::string symbolFor(std::string_view cleanedName);
    static std::string friendlyName(std::string_view cleanedName);

    // The last component of a path: trailing slashes ignored, "/" for the root.
    static std::string lastPathComponent(std::string_view path);
};

} // namespace corvalune::app

namespace corvalune {
// The daemon names the programs of its tabs by the same rules.
using app::TerminalTabLabel;
} // namespace corvalune
