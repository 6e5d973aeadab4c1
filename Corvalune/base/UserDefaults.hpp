#pragma once
// The settings file: one JSON object under $XDG_CONFIG_HOME, shared by every settings store of the app.
// Registered defaults live in memory only and answer reads of keys never set. Each write locks the file,
// re-reads it, changes one key in the file's own text and replaces it atomically, so keys another writer
// stored are kept, and the rest of the text (order, numbers as written, spacing) stays as it was.
// Reads come from the values loaded at creation plus this process's own writes. A file that is not a JSON
// object is never written over: it is moved aside (the newest few such copies are kept), the defaults
// answer, and the next write makes a fresh file. A file that is there but cannot be read at all (no read
// permission, a folder, a link to nothing) is left alone: the app runs on the defaults in memory and writes
// nothing until it can be read again. A settings file that is a symbolic link (dotfiles kept elsewhere) stays
// one: writes go to the file it names, but only while that file holds settings (a JSON object) or is not
// there yet; a link to anything else is treated as unreadable, and the file it names is never moved or
// written.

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

    // Settings the user had that could not be used at creation, and where they are: the damaged copy beside
    // the file, or the file itself when it could not be read and was left in place.
    struct Unread {
        std::string reason;
        std::filesystem::path keptAt;
    };
    const std::optional<Unread>& unreadAtLoad() const { return unreadAtLoad_; }

private:
    static constexpr std::size_t keptDamagedCopies = 3;

    struct Reading {
        // The file's object ({} when there is no file or it is empty); none when it holds anything else.
        std::optional<nlohmann::json> values;
        // Why the file could not be read at all, or may not be written; empty when it could be read (a
        // damaged file's bytes were read).
        std::string unreadable;
        // The file read, and the one a write replaces: the settings file, or the file its link names.
        std::filesystem::path file;
        // Its text, when it holds settings.
        std::string text;
    };

    bool update(const std::string& key, const nlohmann::json* value);
    static Reading readFile(const std::filesystem::path& file);
    static Reading readThroughLink(const std::filesystem::path& file);
    nlohmann::json load();
    // Moves a damaged file aside; its new path, or none when it stays (then nothing is written over it).
    std::optional<std::filesystem::path> setAside();
    // Nothing is written while the file stays as it is; says why once, not at every change.
    void leaveAlone(const std::string& reason);

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    nlohmann::json stored_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
    // Why the file is left as it is (unreadable, or damaged and not movable); empty when writes may go on.
    std::string leftAlone_;
    std::optional<Unread> unreadAtLoad_;
};

} // namespace corvalune::app
