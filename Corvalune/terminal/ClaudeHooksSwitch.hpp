#pragma once
// The pages' side of the Claude Code hooks: whether the user's settings file holds them, and turning them
// on or off there. A failure's text stays with the result, so a page can show it until the next change.

#include <filesystem>
#include <optional>
#include <string>

namespace corvalune::app::ClaudeHooksSwitch {

struct State {
    bool installed = false;
    std::optional<std::string> error;
    friend bool operator==(const State&, const State&) = default;
};

// <home>/.claude/settings.json of the current user.
std::filesystem::path settingsFile();

// What the file holds now; a file that cannot be read counts as not installed, with the reason.
State read(const std::filesystem::path& file);
// Adds or removes the hooks. Afterwards `installed` tells what the file holds, whatever happened, and
// `error` the step that failed, if one did. `log` writes "Claude Code hooks added" / "removed".
State set(const std::filesystem::path& file, bool on, bool log);

} // namespace corvalune::app::ClaudeHooksSwitch
