/*
 * Decides what a tab shows from up to three optional inputs: a program, a directory and a
 * conversation title. The program name is cleaned first, and the cleaned form drives every later
 * choice. With no program or with a shell, the folder becomes the title; with another program, the
 * folder moves to the subtitle and the title comes from the conversation or the program. No state
 * is kept, so equal inputs give equal labels.
 */
#include "Corvalune/terminal/TerminalTabLabel.hpp"

#include "platform/ProgramNames.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <utility>

namespace corvalune::app {
namespace {

bool contains(std::initializer_list<std::string_view> names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string trimmedWhitespace(std::string_view text)
{
    // Takes unsigned char so that bytes of UTF-8 text above 127 are never seen as negative; the
    // fixed list keeps the result independent of the locale.
    auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return std::string(text.substr(start, end - start));
}

} // namespace

std::string TerminalTabLabel::folderName(std::string_view path, const std::string& home)
{
    // The size check keeps "/" from becoming empty. One slash is dropped, so "/srv/app/" gives
    // "app".
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Tested before the root, so a home of "/" shows as "~".
    if (path == home) return "~";
    if (path == "/") return "/";
    return ProgramNames::lastPathComponent(path);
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
    std::string name = program ? ProgramNames::cleanProgramName(*program) : std::string();

    if (name.empty()) return {folder.value_or("shell"), std::nullopt, "terminal"};
    // The subtitle stays empty because the folder is already the title; a conversation is ignored
    // here.
    if (ProgramNames::shells().count(name)) return {folder.value_or(name), std::nullopt, "terminal"};

    std::string title;
    if (conversation) title = trimmedWhitespace(*conversation);
    // A conversation of nothing but whitespace counts as none. For "nvim" in the home folder the
    // label is then "Neovim", "~" and "pencil.line".
    if (title.empty()) title = friendlyName(name);
    return {title, folder, symbolFor(name)};
}

} // namespace corvalune::app
