/*
 * Turns process names and paths into the forms used for labels and for comparison with the shell
 * set. programName() replaces a version-like name when the path reveals the tool, and
 * cleanProgramName() reduces a name or path to its lower-case last component. Results depend on
 * the arguments, not on earlier calls.
 */
#include "platform/ProgramNames.hpp"

#include <algorithm>
#include <cctype>

namespace corvalune {
namespace {

// One or more digits, then one or more groups of a dot and digits.
bool isVersionName(std::string_view name)
{
    std::size_t i = 0;
    int groups = 0;
    while (true) {
        std::size_t start = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        // An empty run of digits rejects "", ".1", "1..2" and "1.".
        if (i == start) return false;
        ++groups;
        // "2.1.4" ends here with three groups and passes; a plain "2" has one and does not.
        if (i == name.size()) return groups >= 2;
        if (name[i] != '.') return false;
        ++i;
    }
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because tolower is undefined for negative values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

const std::set<std::string>& ProgramNames::shells()
{
    static const std::set<std::string> names{"zsh", "bash", "fish", "sh", "dash", "ksh", "tcsh", "csh", "nu", "elvish"};
    return names;
}

std::optional<std::string> ProgramNames::programName(const std::optional<std::string>& processName,
                                                     const std::optional<std::string>& executablePath)
{
    if (!processName) return std::nullopt;
    if (!isVersionName(*processName) || !executablePath) return processName;
    std::string path = lowered(*executablePath);
    // The slashes on both sides require a whole folder name, so "/claude-old/" does not match.
    if (path.find("/claude/") != std::string::npos) return std::string("claude");
    if (path.find("/codex/") != std::string::npos) return std::string("codex");
    return processName;
}

std::string ProgramNames::lastPathComponent(std::string_view path)
{
    if (path.empty()) return {};
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // By now "///" has shrunk to "/", which would otherwise give an empty component.
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ProgramNames::cleanProgramName(std::string_view name)
{
    std::string last = lastPathComponent(name);
    // Login shells carry a leading dash; dropping it lets "-zsh" match "zsh" in shells().
    if (!last.empty() && last.front() == '-') last.erase(0, 1);
    return lowered(last);
}

} // namespace corvalune
