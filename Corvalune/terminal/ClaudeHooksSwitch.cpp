/*
 * Wraps the hook edits so that a failure comes back as text in a State instead of as an exception.
 * set() makes the change and then goes through read(), so the result reflects the file itself.
 */
#include "Corvalune/terminal/ClaudeHooksSwitch.hpp"

#include "Corvalune/terminal/ClaudeHooks.hpp"
#include "platform/Log.hpp"

#include <glib.h>

namespace corvalune::app::ClaudeHooksSwitch {

// GLib takes HOME from the environment first, and the user database only when it is unset.
std::filesystem::path settingsFile() { return std::filesystem::path(g_get_home_dir()) / ".claude" / "settings.json"; }

State read(const std::filesystem::path& file)
{
    try {
        return State{ClaudeHooks::isInstalled(ClaudeHooks::read(file)), std::nullopt};
    } catch (const std::exception& error) {
        return State{false, std::string(error.what())};
    }
}

State set(const std::filesystem::path& file, bool on, bool log)
{
    std::optional<std::string> failure;
    try {
        ClaudeHooks::setInstalled(file, on);
        // Reached only when setInstalled() returned without throwing.
        if (log) Log::info(on ? "Claude Code hooks added" : "Claude Code hooks removed");
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Read again first, then keep the failure: the re-read must not hide why the change did not happen.
    State state = read(file);
    if (failure) state.error = failure;
    return state;
}

} // namespace corvalune::app::ClaudeHooksSwitch
