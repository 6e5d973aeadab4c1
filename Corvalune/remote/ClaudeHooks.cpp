/*
 * Puts the app's command hooks into a JSON settings document, takes them out again, and reads and
 * writes that document on disk. The editing functions work on values alone: a change runs from
 * read through installing or removing to write, and nothing reaches the disk before the last step.
 * An entry is recognised solely by marker appearing in its command, so hookCommand has to contain
 * marker for an installed hook to be found again.
 */
#include "Corvalune/remote/ClaudeHooks.hpp"

#include "platform/AtomicFile.hpp"
#include "protocol/Json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace corvalune::app::ClaudeHooks {

namespace fs = std::filesystem;

namespace {

const std::string shownPath = "~/.claude/settings.json";

[[noreturn]] void fail(int error, const std::string& step)
{
    throw std::system_error(error, std::generic_category(), "Could not " + step + " " + shownPath);
}

// The type checks come first because the string reference may only be taken from a string. The
// text is searched, not compared, so an entry whose command has other text around marker still
// counts.
bool isOurs(const Json& entry)
{
    if (!entry.is_object()) {
        return false;
    }
    auto command = entry.find("command");
    return command != entry.end() && command->is_string() &&
           command->get_ref<const std::string&>().find(marker) != std::string::npos;
}

} // namespace

// The description uses the member reason_, since the parameter has been moved from by then;
// reason_ must therefore be declared before description.
FileError::FileError(Case kind, std::string reason)
    : kind_(kind), reason_(std::move(reason)), description("Could not read " + shownPath + ": " + reason_)
{}

FileError FileError::unreadable(std::string reason) { return FileError(Case::unreadable, std::move(reason)); }

fs::path backupPath(const fs::path& url) { return fs::path(url.string() + ".before-corvalune"); }

Json hookGroup()
{
    Json entry = Json::object();
    entry["type"] = "command";
    entry["command"] = std::string(hookCommand);
    entry["timeout"] = 5;
    Json group = Json::object();
    group["hooks"] = Json::array({entry});
    return group;
}

// A missing or empty file reads as an empty object, so a first install needs no special case.
// Other read errors throw, as does content that is not an object, so a caller never gets an empty
// document in place of settings that could not be understood.
Json read(const fs::path& url)
{
    std::string bytes;
    if (auto error = readWholeFile(url, bytes)) {
        if (error == std::errc::no_such_file_or_directory) {
            return Json::object();
        }
        fail(error.value(), "read");
    }
    if (bytes.empty()) {
        return Json::object();
    }
    auto settings = corvalune::json::parse(bytes);
    if (!settings || !settings->is_object()) {
        throw FileError::unreadable("it is not valid JSON");
    }
    return std::move(*settings);
}

void write(const Json& settings, const fs::path& url)
{
    // A symbolic link (a dotfile manager's) is followed: the link stays and its target receives the change.
    const fs::path target = linkTarget(url);
    if (auto error = makeOwnFolders(target.parent_path())) {
        fail(error.value(), "create the folder of");
    }

    // The fields of status are meaningful only when exists is true; the permission choice at the
    // end relies on the same flag.
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    // The copy is made once, before the first change; anything already at the backup path, even a
    // dangling link, counts as that copy.
    const fs::path backup = backupPath(url);
    struct stat backupStatus {};
    if (exists && ::lstat(backup.c_str(), &backupStatus) != 0) {
        // The backup is named after url but copied from target, so behind a link it lies beside
        // the link. A failed copy throws before the settings are changed.
        std::error_code error;
        fs::copy_file(target, backup, fs::copy_options::none, error);
        if (error) {
            throw std::system_error(error, "Could not back up " + shownPath);
        }
    }

    // The text is complete before the file is touched: strict handling throws on invalid UTF-8,
    // and the old file then stays as it was.
    std::string bytes;
    try {
        bytes = settings.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "Could not write " + shownPath + ": " + error.what());
    }
    bytes += '\n';
    // Keep the file's own permission bits; a new file is owner-only.
    if (auto error = writeFileAtomically(target, bytes, exists ? (status.st_mode & 07777) : 0600)) {
        fail(error.value(), "write");
    }
}

// Rebuilds the hooks without our entries and drops what ends up empty. A group holding ours and
// one other keeps the other; if ours was alone, the group goes, then its event, then the "hooks"
// key. Groups and event lists that were already empty go too.
Json removing(Json settings)
{
    if (!settings.is_object()) {
        return settings;
    }
    auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) {
        return settings;
    }
    Json kept = Json::object();
    for (auto& [event, value] : hooks->items()) {
        if (!value.is_array()) {
            kept[event] = value;
            continue;
        }
        Json groups = Json::array();
        for (const Json& group : value) {
            auto inner = group.is_object() ? group.find("hooks") : group.end();
            // Values of an unexpected shape are carried over as they are, so settings written by
            // others survive.
            if (!group.is_object() || inner == group.end() || !inner->is_array()) {
                groups.push_back(group);
                continue;
            }
            Json entries = Json::array();
            for (const Json& entry : *inner) {
                if (!isOurs(entry)) {
                    entries.push_back(entry);
                }
            }
            if (!entries.empty()) {
                // Copying the whole group keeps its other keys; only the entry list is replaced.
                Json copy = group;
                copy["hooks"] = std::move(entries);
                groups.push_back(std::move(copy));
            }
        }
        if (!groups.empty()) {
            kept[event] = std::move(groups);
        }
    }
    if (kept.empty()) {
        settings.erase("hooks");
    } else {
        settings["hooks"] = std::move(kept);
    }
    return settings;
}

// Removing first makes this repeatable: installing twice still leaves one group of ours per event,
// with the current command. Other groups keep their order and ours goes last.
Json installing(Json settings)
{
    settings = removing(std::move(settings));
    if (!settings.is_object()) {
        settings = Json::object();
    }
    auto found = settings.find("hooks");
    // A "hooks" value that is not an object, or below an event value that is not an array, is
    // replaced, as nothing could be appended to it.
    Json hooks = found != settings.end() && found->is_object() ? *found : Json::object();
    for (std::string_view event : events) {
        const std::string key(event);
        auto current = hooks.find(key);
        Json groups = current != hooks.end() && current->is_array() ? *current : Json::array();
        groups.push_back(hookGroup());
        hooks[key] = std::move(groups);
    }
    settings["hooks"] = std::move(hooks);
    return settings;
}

// True only when each of the events has an entry of ours, so a partial install counts as not
// installed. Groups of another shape are skipped, not treated as failure.
bool isInstalled(const Json& settings)
{
    if (!settings.is_object()) {
        return false;
    }
    auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) {
        return false;
    }
    for (std::string_view event : events) {
        auto groups = hooks->find(std::string(event));
        if (groups == hooks->end() || !groups->is_array()) {
            return false;
        }
        bool found = false;
        for (const Json& group : *groups) {
            if (!group.is_object()) {
                continue;
            }
            auto inner = group.find("hooks");
            if (inner == group.end() || !inner->is_array()) {
                continue;
            }
            for (const Json& entry : *inner) {
                if (isOurs(entry)) {
                    found = true;
                    break;
                }
            }
            if (found) {
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace corvalune::app::ClaudeHooks
