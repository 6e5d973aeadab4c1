#pragma once
// The last output of a session, kept for clients that attach later.
//
// Up to `capacity` bytes are kept; once full it becomes a ring, so a chunk costs a copy of the chunk only.
// `truncated` is sticky: once anything was dropped from the front, every replay starts on a fresh line.

#include "protocol/TermProtocol.hpp"

#include <array>
#include <cstddef>

namespace corvalune::termd {

class ReplayBuffer {
public:
    explicit ReplayBuffer(std::size_t capacity);

    void append(ByteView bytes);
    // The bytes an attaching client receives: the data as it is, or, once truncated, ESC [ 0 m and the part
    // after the first line feed (all of it when there is none).
    Bytes replay() const;
    // The same bytes as up to three views into the buffer, in order, so an attach can send them without
    // first copying 2 MiB. Valid until the next append.
    std::array<ByteView, 3> replayParts() const;

    bool truncated() const { return truncated_; }
    std::size_t size() const { return data_.size(); }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    Bytes data_; // at most capacity_ bytes; once full, the oldest byte is at start_
    std::size_t start_ = 0;
    bool truncated_ = false;
};

} // namespace corvalune::termd
