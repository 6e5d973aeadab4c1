#include "Corvalune/base/UserDefaults.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/DamagedFile.hpp"
#include "platform/Log.hpp"
#include "platform/UserFolders.hpp"
#include "protocol/Json.hpp"
#include "protocol/JsonText.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace corvalune::app {
namespace {

using nlohmann::json;

// Holds an exclusive flock on the lock file beside the settings file while alive.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

const json* lookup(const json& object, const std::string& key)
{
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : path_(std::move(file))
{
    std::lock_guard guard(mutex_);
    stored_ = load();
}

std::filesystem::path UserDefaults::standardPath()
{
    return std::filesystem::path(UserFolders::current().settingsFolder()) / "settings.json";
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* defaults = new UserDefaults(standardPath());
    return *defaults;
}

UserDefaults::Reading UserDefaults::readFile(const std::filesystem::path& file)
{
    auto failed = [&](const std::string& what) {
        return Reading{std::nullopt, "could not be read (" + what + ")", file, {}};
    };
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0) {
        if (errno == ENOENT) return {json::object(), {}, file, {}};
        return failed(std::strerror(errno));
    }
    if (S_ISLNK(entry.st_mode)) return readThroughLink(file);
    if (S_ISDIR(entry.st_mode)) return {std::nullopt, "is a folder", file, {}};
    if (!S_ISREG(entry.st_mode)) return {std::nullopt, "is not a regular file", file, {}};
    std::string text;
    if (auto error = readWholeFile(file, text, Links::refuse)) return failed(error.message());
    // A file of no bytes holds no settings; anything else must be one JSON object.
    if (text.empty()) return {json::object(), {}, file, {}};
    auto parsed = corvalune::json::parse(text);
    if (!parsed || !parsed->is_object()) return {std::nullopt, {}, file, {}};
    return {std::move(parsed), {}, file, std::move(text)};
}

UserDefaults::Reading UserDefaults::readThroughLink(const std::filesystem::path& file)
{
    // The link is the user's (dotfiles kept elsewhere), and what it names may be any of their files: it is
    // written only when it holds settings or is not there yet. Anything else is neither moved nor written.
    const auto target = linkTarget(file);
    const std::string named = "is a link to " + target.string();
    auto notSettings = [&] { return Reading{std::nullopt, named + ", which does not hold settings", target, {}}; };
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        struct stat folder {};
        const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
        if (errno == ENOENT && ::stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode))
            return {json::object(), {}, target, {}};
        if (errno == ENOENT || errno == ENOTDIR) return {std::nullopt, named + ", which does not exist", target, {}};
        return {std::nullopt, "could not be read (" + std::string(std::strerror(errno)) + ")", target, {}};
    }
    if (!S_ISREG(info.st_mode)) return notSettings();
    std::string text;
    if (auto error = readWholeFile(target, text, Links::refuse))
        return {std::nullopt, "could not be read (" + error.message() + ")", target, {}};
    auto parsed = corvalune::json::parse(text);
    if (!parsed || !parsed->is_object()) return notSettings();
    return {std::move(parsed), {}, target, std::move(text)};
}

json UserDefaults::load()
{
    Reading reading = readFile(path_);
    if (reading.values) return std::move(*reading.values);
    if (!reading.unreadable.empty()) {
        leaveAlone(reading.unreadable);
        unreadAtLoad_ = Unread{reading.unreadable, path_};
    } else if (auto moved = setAside()) {
        unreadAtLoad_ = Unread{"damaged", *moved};
    } else {
        unreadAtLoad_ = Unread{leftAlone_, path_};
    }
    return json::object();
}

std::optional<std::filesystem::path> UserDefaults::setAside()
{
    // Settings the user made may still be in the file: it is kept beside, never written over. Only our own
    // file moves; a link is never followed here (readThroughLink leaves what it names alone).
    if (auto moved = DamagedFile::moveAside(path_, keptDamagedCopies)) {
        Log::error("Settings: " + path_.string() + " could not be read; it was moved to " + moved->string() +
                   " and the defaults are used");
        return moved;
    }
    leaveAlone(std::string("could not be read, nor moved aside (") + std::strerror(errno) + ")");
    return std::nullopt;
}

void UserDefaults::leaveAlone(const std::string& reason)
{
    if (reason == leftAlone_) return;
    leftAlone_ = reason;
    Log::error("Settings: " + path_.string() + " " + reason + "; the defaults are used and the file is left as it is");
}

void UserDefaults::registerDefaults(const json& dictionary)
{
    if (!dictionary.is_object()) return;
    std::lock_guard guard(mutex_);
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) registered_[it.key()] = it.value();
}

std::optional<json> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard guard(mutex_);
    if (auto* value = lookup(stored_, key); value && !value->is_null()) return *value;
    if (auto* value = lookup(registered_, key); value && !value->is_null()) return *value;
    return std::nullopt;
}

bool UserDefaults::hasStoredValue(const std::string& key) const
{
    std::lock_guard guard(mutex_);
    return lookup(stored_, key) != nullptr;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_integer()) return value->get<std::int64_t>() != 0;
    if (value->is_number()) return value->get<double>() != 0;
    return false;
}

double UserDefaults::doubleForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) {
        double number = value->get<double>();
        return std::isfinite(number) ? number : 0;
    }
    return 0;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        double number = std::trunc(value->get<double>());
        if (!std::isfinite(number)) return 0;
        // Out-of-range floating values are clamped rather than converted (which would be undefined).
        if (number >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (number <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool UserDefaults::set(const std::string& key, const json& value) { return update(key, &value); }

bool UserDefaults::removeObject(const std::string& key) { return update(key, nullptr); }

bool UserDefaults::update(const std::string& key, const json* value)
{
    std::lock_guard guard(mutex_);
    if (value)
        stored_[key] = *value;
    else
        stored_.erase(key);

    // Only a folder made here is made owner-only; one that existed (even /tmp) keeps its mode.
    makeOwnFolders(path_.parent_path());
    auto lockPath = path_;
    lockPath += ".lock";
    FileLock lock(lockPath);
    // Merge with what is on disk now, so keys another writer stored since we loaded are kept. A file that
    // turned damaged since is set aside first; this store's own values then make the fresh file. One that
    // cannot be read is not written over: the change stays in memory.
    Reading reading = readFile(path_);
    // The file's own text is edited, so another writer's keys stay, and so does all its text around the key.
    std::string text;
    if (reading.values) {
        text = reading.text.empty() ? "{\n}\n" : reading.text;
    } else if (!reading.unreadable.empty()) {
        leaveAlone(reading.unreadable);
        return false;
    } else {
        if (!setAside()) return false;
        text = stored_.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    }
    leftAlone_.clear();
    auto document = corvalune::json::TextDocument::parse(text);
    if (!document) return false;
    if (value)
        document->set(document->root(), key, *value);
    else
        document->erase(document->root(), key);
    // Nothing to change (the value is already there, or a key to remove is not) leaves the file as it is.
    if (reading.values && !document->changed()) return true;
    text = document->text();
    // At the file just read: the link's target when the settings file is a link, which stays as it is.
    if (auto error = writeFileAtomically(reading.file, text, 0600)) {
        Log::error("Settings: could not write " + path_.string() + ": " + error.message());
        return false;
    }
    return true;
}

} // namespace corvalune::app
