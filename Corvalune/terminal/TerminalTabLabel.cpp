#include "Corvalune/terminal/TerminalTabLabel.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <utility>

namespace corvalune::app {
namespace {

// One or more digits, then one or more groups of a dot and digits.
bool isVersionName(std::string_view name)
{
    std::size_t i = 0;
    int groups = 0;
    while (true) {
        std::size_t start = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        if (i == start) return false;
        ++groups;
        if (i == name.size()) return groups >= 2;
        if (name[i] != '.') return false;
        ++i;
    }
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(std::initializer_list<std::string_view> names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string trimmedWhitespace(std::string_view text)
{
    auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return std::string(text.substr(start, end - start));
}

} // namespace

const std::set<std::string>& TerminalTabLabel::shells()
{
    static const std::set<std::string> names{"zsh", "bash", "fish", "sh", "dash", "ksh", "tcsh", "csh", "nu", "elvish"};
    return names;
}

std::optional<std::string> TerminalTabLabel::programName(const std::optional<std::string>& processName,
                                                         const std::optional<std::string>& executablePath)
{
    if (!processName) return std::nullopt;
    if (!isVersionName(*processName) || !executablePath) return processName;
    std::string path = lowered(*executablePath);
    if (path.find("/claude/") != std::string::npos) return std::string("claude");
    if (path.find("/codex/") != std::string::npos) return std::string("codex");
    return processName;
}

std::string TerminalTabLabel::lastPathComponent(std::string_view path)
{
    if (path.empty()) return {};
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string TerminalTabLabel::cleanProgramName(std::string_view name)
{
    std::string last = lastPathComponent(name);
    if (!last.empty() && last.front() == '-') last.erase(0, 1);
    return lowered(last);
}

std::string TerminalTabLabel::folderName(std::string_view path, const std::string& home)
{
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == home) return "~";
    if (path == "/") return "/";
    return lastPathComponent(path);
}

std::string TerminalTabLabel::symbolFor(std::string_view name)
{
    if (name == "claude") return "sparkle";
    if (contains({"codex", "opencode", "gemini", "aider"}, name)) return "sparkles";
    if (contains({"vim", "vi", "nvim", "nano", "emacs", "hx"}, name)) return "pencil.line";
    if (contains({"ssh", "mosh"}, name)) return "network";
    if (contains({"git", "lazygit", "tig"}, name)) return "arrow.triangle.branch";
    if (contains({"top", "htop", "btop"}, name)) return "chart.bar";
    if (contains({"man", "less", "more"}, name)) return "doc.text";
    return "chevron.left.forwardslash.chevron.right";
}

std::string TerminalTabLabel::friendlyName(std::string_view name)
{
    if (name == "claude") return "Claude Code";
    if (name == "codex") return "Codex";
    if (name == "nvim") return "Neovim";
    if (name == "vim" || name == "vi") return "Vim";
    if (name == "python" || name == "python3") return "Python";
    if (name == "node") return "Node";
    return std::string(name);
}

TerminalTabLabel TerminalTabLabel::make(const std::optional<std::string>& program,
                                        const std::optional<std::string>& directory,
                                        const std::optional<std::string>& conversation, const std::string& home)
{
    std::optional<std::string> folder;
    if (directory) folder = folderName(*directory, home);
    std::string name = program ? cleanProgramName(*program) : std::string();

    if (name.empty()) return {folder.value_or("shell"), std::nullopt, "terminal"};
    if (shells().count(name)) return {folder.value_or(name), std::nullopt, "terminal"};

    std::string title;
    if (conversation) title = trimmedWhitespace(*conversation);
    if (title.empty()) title = friendlyName(name);
    return {title, folder, symbolFor(name)};
}

} // namespace corvalune::app
