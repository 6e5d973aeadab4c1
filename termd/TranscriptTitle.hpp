#pragma once
// Follows the transcript file of the agent conversation in one tab and picks out its title: the one the
// user set, else the one the agent generated. Only appended bytes are read, a bounded amount per look.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

namespace corvalune::termd {

class TranscriptTitle {
public:
    static constexpr std::size_t readLimit = 4 * 1024 * 1024;
    static constexpr std::size_t lineLimit = 64 * 1024;

    explicit TranscriptTitle(std::string path);

    // Whether a transcript path named by a hook may be followed: already in standard form, under `home`,
    // and ending in ".jsonl".
    static bool isAcceptable(const std::string& path, const std::string& home);

    // Reads what was appended since the last look; true when `title()` changed.
    bool refresh();

    // The title to show; none when neither title is set or the chosen one is only white space.
    std::optional<std::string> title() const;

    const std::string& path() const { return path_; }
    std::uint64_t offset() const { return offset_; }

private:
    bool consume(const std::string& bytes);

    std::string path_;
    std::optional<std::string> aiTitle;
    std::optional<std::string> customTitle;
    std::uint64_t offset_ = 0;
    std::string partial;
    // Set while the rest of an over-long line is still to come, so its tail is not taken for a line.
    bool discarding = false;
    // The file read so far; another file at the same path is read from its start.
    std::optional<std::pair<dev_t, ino_t>> fileId;
};

} // namespace corvalune::termd
