#include "Corvalune/terminal/ClaudeHooks.hpp"

#include "platform/AtomicFile.hpp"
#include "protocol/Json.hpp"
#include "protocol/JsonText.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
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

std::string edited(const std::string& text, bool install)
{
    // A missing or empty file is an empty object on lines of its own, as the file is written.
    auto document = corvalune::json::TextDocument::parse(text.empty() ? "{\n}\n" : text);
    if (!document || !document->isObject(document->root())) {
        throw FileError::unreadable("it is not valid JSON");
    }
    auto& doc = *document;
    const auto root = doc.root();
    auto isEvent = [](const std::string& name) {
        return std::find(events.begin(), events.end(), name) != events.end();
    };

    // Our entries go, wherever they are (an older version may have put them under other events). A group, an
    // event list or the hooks object left empty by that goes too; what the user left empty stays. Installing
    // keeps the seven event lists in their places, to add to them below.
    for (const auto& [name, hooks] : doc.members(root)) {
        if (name != "hooks" || !doc.isObject(hooks)) {
            continue;
        }
        const auto eventMembers = doc.members(hooks);
        std::size_t eventsEmptied = 0;
        for (const auto& [event, groups] : eventMembers) {
            const auto groupList = doc.elements(groups);
            std::size_t groupsEmptied = 0;
            for (auto group : groupList) {
                bool emptied = false;
                for (const auto& [field, entries] : doc.members(group)) {
                    if (field != "hooks" || !doc.isArray(entries)) {
                        continue;
                    }
                    const auto entryList = doc.elements(entries);
                    std::size_t ours = 0;
                    for (auto entry : entryList) {
                        if (isOurs(doc.value(entry))) {
                            doc.remove(entry);
                            ++ours;
                        }
                    }
                    emptied = emptied || (ours > 0 && ours == entryList.size());
                }
                if (emptied) {
                    doc.remove(group);
                    ++groupsEmptied;
                }
            }
            if (groupsEmptied > 0 && groupsEmptied == groupList.size() && !(install && isEvent(event))) {
                doc.remove(groups);
                ++eventsEmptied;
            }
        }
        if (eventsEmptied > 0 && eventsEmptied == eventMembers.size()) {
            doc.remove(hooks);
        }
    }
    if (!install) {
        return doc.text();
    }

    // Our group after the user's own in each event list; the hooks object Claude Code reads is the last one.
    std::optional<corvalune::json::TextDocument::Id> hooks;
    for (const auto& [name, id] : doc.members(root)) {
        if (name == "hooks") {
            hooks = id;
        }
    }
    Json ours = Json::object();
    for (std::string_view event : events) {
        ours[std::string(event)] = Json::array({hookGroup()});
    }
    if (!hooks) {
        doc.append(root, "hooks", ours);
    } else if (!doc.isObject(*hooks)) {
        doc.replace(*hooks, ours);
    } else {
        for (std::string_view event : events) {
            const std::string key(event);
            std::optional<corvalune::json::TextDocument::Id> groups;
            for (const auto& [name, id] : doc.members(*hooks)) {
                if (name == key) {
                    groups = id;
                }
            }
            if (!groups) {
                doc.append(*hooks, key, Json::array({hookGroup()}));
            } else if (doc.isArray(*groups)) {
                doc.append(*groups, hookGroup());
            } else {
                doc.replace(*groups, Json::array({hookGroup()}));
            }
        }
    }
    return doc.text();
}

void setInstalled(const fs::path& url, bool install)
{
    // A symbolic link (a dotfile manager's) is followed: the link stays and its target receives the change.
    const fs::path target = linkTarget(url);
    std::string before;
    bool exists = true;
    if (auto error = readWholeFile(target, before)) {
        if (error != std::errc::no_such_file_or_directory) {
            fail(error.value(), "read");
        }
        exists = false;
    }
    const std::string after = edited(before, install);
    // Nothing of ours to add or take out: the file is not touched at all.
    if ((exists && after == before) || (!exists && !install)) {
        return;
    }
    if (auto error = makeOwnFolders(target.parent_path())) {
        fail(error.value(), "create the folder of");
    }

    struct stat status {};
    const bool present = ::stat(target.c_str(), &status) == 0;
    // The copy is made once, before the first change; anything already at the backup path, even a
    // dangling link, counts as that copy.
    const fs::path backup = backupPath(url);
    struct stat backupStatus {};
    if (present && ::lstat(backup.c_str(), &backupStatus) != 0) {
        std::error_code error;
        fs::copy_file(target, backup, fs::copy_options::none, error);
        if (error) {
            throw std::system_error(error, "Could not back up " + shownPath);
        }
    }
    // Keep the file's own permission bits; a new file is owner-only.
    if (auto error = writeFileAtomically(target, after, present ? (status.st_mode & 07777) : 0600)) {
        fail(error.value(), "write");
    }
}

Json installing(Json settings)
{
    auto result = corvalune::json::parse(edited(settings.dump(), true));
    return result ? *result : Json::object();
}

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
