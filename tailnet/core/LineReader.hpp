#pragma once
// Reads lines from a descriptor: each ends in a line feed (one carriage return before it is dropped),
// a last line may end at end of input, and a line longer than the limit ends the reading.

#include <cstddef>
#include <string>

namespace corvalune::tailnet {

class LineReader {
public:
    static constexpr std::size_t maxLine = 64 * 1024;

    explicit LineReader(int fd) : fd_(fd) {}

    // False at end of input, on a read error, or on an over-long line.
    bool next(std::string& line);

private:
    int fd_;
    std::string pending_;
    bool ended_ = false;
};

} // namespace corvalune::tailnet
