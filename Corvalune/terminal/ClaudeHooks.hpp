#pragma once
// Adds, finds and removes the hook entries in Claude Code's settings file through which Claude Code
// sessions in a terminal tab report their state to the daemon's agent socket. The file is the user's:
// everything else in it is left as it was written. Needs no display; all calls are synchronous.

#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvalune::app::ClaudeHooks {

using Json = nlohmann::json;

// An entry is ours when its command contains this text anywhere.
inline constexpr std::string_view marker = "CORVALUNE_AGENT_SOCKET";

inline constexpr std::array<std::string_view, 7> events = {
    "SessionStart", "UserPromptSubmit", "PermissionRequest", "Notification", "Stop", "StopFailure", "SessionEnd"};

// Inside a daemon's shell: the tab's identifier, a line feed and the hook's event on standard input, sent
// to the agent socket. Elsewhere it does nothing, and it never fails.
inline constexpr std::string_view hookCommand =
    R"([ -n "$CORVALUNE_AGENT_SOCKET" ] && { printf '%s\n' "$CORVALUNE_TAB"; cat; } | )"
    R"(/usr/bin/nc -U -w 1 "$CORVALUNE_AGENT_SOCKET" >/dev/null 2>&1; exit 0)";

class FileError : public std::exception {
public:
    enum class Case { unreadable };

    static FileError unreadable(std::string reason);

    Case kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    // The text shown to the user.
    const char* what() const noexcept override { return description.c_str(); }

private:
    FileError(Case kind, std::string reason);

    Case kind_;
    std::string reason_;
    std::string description;
};

// The settings object in the file; an empty object for a missing or empty file. Throws FileError for a
// file that is not a JSON object, std::system_error when it cannot be read.
Json read(const std::filesystem::path& url);

// The file's text with our entries taken out and, when installing, our group appended to each of the seven
// events after the user's own groups. Only those entries change: the rest keeps its text (key order, numbers
// as written, duplicate keys, spacing); a group, event list or hooks object left empty by the removal goes.
// Throws FileError for text that is not a JSON object; an empty text is an empty object.
std::string edited(const std::string& text, bool install);

// Edits the file (the file its link names, the link kept) and replaces it atomically, after a one-time
// backup of the file as it was; a file with nothing to change is not touched. Throws FileError and
// std::system_error.
void setInstalled(const std::filesystem::path& url, bool install);

// `settings` with our hooks installed, as edited() does it.
Json installing(Json settings);

// Whether every one of the seven events holds one of our entries.
bool isInstalled(const Json& settings);

// The copy of the file made before its first change: the path with ".before-corvalune" added.
std::filesystem::path backupPath(const std::filesystem::path& url);

// The group added to each event: one command entry running `hookCommand`.
Json hookGroup();

} // namespace corvalune::app::ClaudeHooks
