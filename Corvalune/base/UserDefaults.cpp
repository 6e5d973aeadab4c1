#include "Corvalune/base/UserDefaults.hpp"

#include "Corvalune/base/AtomicFile.hpp"
#include "platform/DamagedFile.hpp"
#include "platform/Log.hpp"
#include "platform/UserFolders.hpp"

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
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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

std::optional<json> UserDefaults::readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return json::object();
    std::stringstream buffer;
    buffer << in.rdbuf();
    // A file of no bytes holds no settings; anything else must be one JSON object.
    if (buffer.str().empty()) return json::object();
    json parsed = json::parse(buffer.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

json UserDefaults::load()
{
    if (auto values = readFile(path_)) return *values;
    setAside();
    return json::object();
}

void UserDefaults::setAside()
{
    // Settings the user made may still be in the file: it is kept beside, never written over.
    if (auto moved = DamagedFile::moveAside(path_, keptDamagedCopies)) {
        Log::error("Settings: " + path_.string() + " could not be read; it was moved to " + moved->string() +
                   " and the defaults are used");
        damaged_ = false;
        return;
    }
    Log::error("Settings: " + path_.string() + " could not be read, nor moved aside (" + std::strerror(errno) +
               "); the defaults are used and the file is left as it is");
    damaged_ = true;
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

    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    ::chmod(path_.parent_path().c_str(), 0700);
    auto lockPath = path_;
    lockPath += ".lock";
    FileLock lock(lockPath);
    // Merge with what is on disk now, so keys another writer stored since we loaded are kept. A file that
    // turned unreadable since is set aside first; this store's own values then make the fresh file.
    std::optional<json> onDisk = readFile(path_);
    if (!onDisk) {
        setAside();
        if (damaged_) {
            Log::error("Settings: not writing over the unreadable " + path_.string());
            return false;
        }
        onDisk = stored_;
    }
    damaged_ = false;
    if (value)
        (*onDisk)[key] = *value;
    else
        onDisk->erase(key);
    std::string text = onDisk->dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (!replaceFileAtomically(path_, text, 0600)) {
        Log::error("Settings: could not write " + path_.string() + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace corvalune::app
