#include "termd/ReplayBuffer.hpp"

#include <algorithm>
#include <cstring>

namespace corvalune {

ReplayBuffer::ReplayBuffer(std::size_t capacity) : capacity_(capacity) {}

void ReplayBuffer::append(ByteView bytes)
{
    if (bytes.empty() || capacity_ == 0) return;
    if (data_.size() + bytes.size() > capacity_) truncated_ = true;
    if (bytes.size() >= capacity_) {
        data_.assign(bytes.end() - static_cast<std::ptrdiff_t>(capacity_), bytes.end());
        start_ = 0;
        return;
    }
    if (data_.size() < capacity_) {
        std::size_t take = std::min(capacity_ - data_.size(), bytes.size());
        if (data_.capacity() < data_.size() + take) {
            // Grow geometrically but never past the bound: an idle session stays small.
            data_.reserve(std::min(capacity_, std::max(data_.size() * 2, data_.size() + take)));
        }
        data_.insert(data_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
    }
    // Full: overwrite the oldest bytes in place.
    while (!bytes.empty()) {
        std::size_t chunk = std::min(bytes.size(), capacity_ - start_);
        std::memcpy(data_.data() + start_, bytes.data(), chunk);
        start_ = (start_ + chunk) % capacity_;
        bytes = bytes.subspan(chunk);
    }
}

Bytes ReplayBuffer::replay() const
{
    if (!truncated_) return data_;
    Bytes ordered;
    ordered.reserve(data_.size() + 4);
    const std::uint8_t reset[] = {0x1B, 0x5B, 0x30, 0x6D};
    ordered.insert(ordered.end(), std::begin(reset), std::end(reset));
    auto head = data_.begin() + static_cast<std::ptrdiff_t>(start_);
    // Oldest part first: [start_, end) then [begin, start_).
    auto newline = std::find(head, data_.end(), std::uint8_t('\n'));
    if (newline != data_.end()) {
        ordered.insert(ordered.end(), newline + 1, data_.end());
        ordered.insert(ordered.end(), data_.begin(), head);
        return ordered;
    }
    newline = std::find(data_.begin(), head, std::uint8_t('\n'));
    if (newline != head) {
        ordered.insert(ordered.end(), newline + 1, head);
        return ordered;
    }
    ordered.insert(ordered.end(), head, data_.end());
    ordered.insert(ordered.end(), data_.begin(), head);
    return ordered;
}

} // namespace corvalune
