#include "Corvalune/remote/ClaudeHooks.hpp"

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

bool isOurs(const Json& entry)
{
    if (!entry.is_object()) {
        return false;
    }
    auto command = entry.find("command");
    return command != entry.end() && command->is_string() &&
           command->get_ref<const std::string&>().find(marker) != std::string::npos;
}

// The file that really holds the settings: a symbolic link (a dotfile manager's) is followed, so the
// link stays and its target receives the change.
fs::path realFile(const fs::path& url)
{
    std::error_code error;
    fs::path real = fs::canonical(url, error);
    return error ? url : real;
}

// Makes the missing folders above `file`, owner-only: the settings may hold secrets.
void makeFolders(const fs::path& file)
{
    fs::path folder = file.parent_path();
    if (folder.empty()) {
        return;
    }
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat status {};
        if (::stat(at.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                fail(ENOTDIR, "create the folder of");
            }
            break;
        }
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            fail(errno, "create the folder of");
        }
    }
}

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "write");
        }
        done += static_cast<std::size_t>(count);
    }
}

// Writes `bytes` to a temporary file beside `target` with the given mode, then moves it over `target`,
// so the file is always either the old one or the new one.
void replaceAtomically(const fs::path& target, const std::string& bytes, mode_t mode)
{
    std::string temporary = target.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(errno, "write");
    }
    try {
        if (::fchmod(fd, mode) != 0) {
            fail(errno, "write");
        }
        writeAll(fd, bytes);
        if (::fsync(fd) != 0) {
            fail(errno, "write");
        }
        if (::close(fd) != 0) {
            fd = -1;
            fail(errno, "write");
        }
        fd = -1;
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            fail(errno, "write");
        }
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        throw;
    }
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
    int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return Json::object();
        }
        fail(errno, "read");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            ::close(fd);
            fail(error, "read");
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (bytes.empty()) {
        return Json::object();
    }
    Json settings = Json::parse(bytes, nullptr, false);
    if (settings.is_discarded() || !settings.is_object()) {
        throw FileError::unreadable("it is not valid JSON");
    }
    return settings;
}

void write(const Json& settings, const fs::path& url)
{
    const fs::path target = realFile(url);
    makeFolders(target);

    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    // The copy is made once, before the first change; anything already at the backup path, even a
    // dangling link, counts as that copy.
    const fs::path backup = backupPath(url);
    struct stat backupStatus {};
    if (exists && ::lstat(backup.c_str(), &backupStatus) != 0) {
        std::error_code error;
        fs::copy_file(target, backup, fs::copy_options::none, error);
        if (error) {
            throw std::system_error(error, "Could not back up " + shownPath);
        }
    }

    std::string bytes;
    try {
        bytes = settings.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "Could not write " + shownPath + ": " + error.what());
    }
    bytes += '\n';
    // Keep the file's own permission bits; a new file is owner-only.
    replaceAtomically(target, bytes, exists ? (status.st_mode & 07777) : 0600);
}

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

Json installing(Json settings)
{
    settings = removing(std::move(settings));
    if (!settings.is_object()) {
        settings = Json::object();
    }
    auto found = settings.find("hooks");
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
