#pragma once
// The paired phones: remote/phones.json with this computer's install identifier and, per phone, only the
// SHA-256 of its token. Loaded once; every change is written at once through a temporary file and a rename.
//
// A file that exists but cannot be read or decoded is moved aside (never deleted, never written over) and a
// new store starts in its place; a symbolic link there counts as damaged, and only the link moves, never the
// file it names; `notice` says so until a phone pairs again. Only when it cannot be moved
// does the store run empty, refuse to write, and report why (`loadError`).

#include "protocol/Records.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::termd {

class PhoneStore {
public:
    struct Phone {
        Uuid id;
        std::string name;
        Bytes tokenHash;
        TermProtocol::Date paired = 0;
        std::optional<TermProtocol::Date> lastSeen;

        json::Json toJson() const;
        static std::optional<Phone> fromJson(const json::Json& value);
        friend bool operator==(const Phone&, const Phone&) = default;
    };

    struct File {
        Uuid installId;
        std::vector<Phone> phones;

        json::Json toJson() const;
        static std::optional<File> fromJson(const json::Json& value);
        friend bool operator==(const File&, const File&) = default;
    };

    using Clock = std::function<TermProtocol::Date()>;

    // Reads `url`; a missing file starts a new store that is saved at once.
    explicit PhoneStore(std::filesystem::path url, Clock clock = TermProtocol::now);

    const std::filesystem::path& url() const { return url_; }
    const File& file() const { return file_; }
    // Why the existing file could not be used; while set, nothing is written.
    const std::optional<std::string>& loadError() const { return loadError_; }
    // Why the phones paired before are gone, until the next phone pairs.
    const std::optional<std::string>& notice() const { return notice_; }

    // Stores a new phone; none (and nothing kept) when its record could not be written to disk.
    std::optional<Phone> add(const std::string& name, ByteView token);
    // Removes every phone with this id and saves, also when none matched.
    void remove(const Uuid& id);
    // Marks the phone seen now and saves; nothing when there is no such phone.
    void touch(const Uuid& id);
    // The last phone whose hash matches; every stored hash is compared to the end.
    std::optional<Phone> phone(ByteView token) const;
    // Writes the file; false when it did not reach the disk.
    bool save();

private:
    void load();

    std::filesystem::path url_;
    File file_;
    Clock clock_;
    std::optional<std::string> loadError_;
    std::optional<std::string> notice_;
};

} // namespace corvalune::termd
