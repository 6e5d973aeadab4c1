#pragma once
// What a tab shows: a title, an optional subtitle and a symbol, from the program in its foreground, its
// current folder and the title of an agent conversation.

#include <optional>
#include <string>
#include <string_view>

namespace corvalune::app {

struct TerminalTabLabel {
    std::string title;
    std::optional<std::string> subtitle;
    std::string symbol;

    friend bool operator==(const TerminalTabLabel&, const TerminalTabLabel&) = default;

    static TerminalTabLabel make(const std::optional<std::string>& program, const std::optional<std::string>& directory,
                                 const std::optional<std::string>& conversation, const std::string& home);

    // "~" for the home folder, "/" for the root, else the folder's last path component.
    static std::string folderName(std::string_view path, const std::string& home);
    static std::string symbolFor(std::string_view cleanedName);
    static std::string friendlyName(std::string_view cleanedName);
};

} // namespace corvalune::app

namespace corvalune {
// The daemon names the programs of its tabs by the same rules.
using app::TerminalTabLabel;
} // namespace corvalune
