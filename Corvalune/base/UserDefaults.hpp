#pragma once
// The settings file: one JSON object under $XDG_CONFIG_HOME, shared by every settings store of the app.
// Registered defaults live in memory only and answer reads of keys never set. Each write locks the file,
// re-reads it, changes one key and replaces it atomically, so keys another writer stored are kept.
// Reads come from the values loaded at creation plus this process's own writes. A file that is not a JSON
// object is never written over: it is moved aside (the newest few such copies are kept), the defaults
// answer, and the next write makes a fresh file.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace corvalune::app {

class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // $XDG_CONFIG_HOME/corvalune-terminal/settings.json (~/.config when unset), created on first use.
    static UserDefaults& standard();
    static std::filesystem::path standardPath();

    const std::filesystem::path& path() const { return path_; }

    // Adds to the registration domain (not written to disk).
    void registerDefaults(const nlohmann::json& dictionary);

    // The stored value, else the registered one.
    std::optional<nlohmann::json> objectForKey(const std::string& key) const;

    // Conversions: a Boolean or a number (non-zero is true); anything else false.
    bool boolForKey(const std::string& key) const;
    // A number, or a Boolean as 1/0; anything else (and a non-finite value) 0.
    double doubleForKey(const std::string& key) const;
    // A number truncated toward zero and clamped to 64 bits, or a Boolean as 1/0; anything else 0.
    std::int64_t integerForKey(const std::string& key) const;
    // Text only; anything else none.
    std::optional<std::string> stringForKey(const std::string& key) const;

    // Stores one key (merged into the file on disk). False when the file could not be written.
    bool set(const std::string& key, const nlohmann::json& value);
    bool removeObject(const std::string& key);

    // Whether the file (not the registration domain) holds the key, as last loaded or written here.
    bool hasStoredValue(const std::string& key) const;

private:
    static constexpr std::size_t keptDamagedCopies = 3;

    bool update(const std::string& key, const nlohmann::json* value);
    // The file's object ({} when there is no file or it is empty); none when it holds anything else.
    static std::optional<nlohmann::json> readFile(const std::filesystem::path& file);
    nlohmann::json load();
    void setAside();

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    nlohmann::json stored_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
    // The damaged file could not be moved aside: nothing is written over it.
    bool damaged_ = false;
};

} // namespace corvalune::app
