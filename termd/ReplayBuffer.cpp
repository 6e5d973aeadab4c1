/*
 * Keeps the newest output in one vector that grows to its capacity and is then overwritten in a
 * circle from start_. append() maintains start_ and truncated_, and replayParts() uses both to
 * return the bytes in order as views, which replay() joins into one copy. Until truncated_ is set,
 * start_ stays 0.
 */
#include "termd/ReplayBuffer.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace corvalune::termd {

ReplayBuffer::ReplayBuffer(std::size_t capacity) : capacity_(capacity) {}

void ReplayBuffer::append(ByteView bytes)
{
    if (bytes.empty() || capacity_ == 0) return;
    if (data_.size() + bytes.size() > capacity_) truncated_ = true;
    // A chunk this large replaces everything: its last capacity_ bytes are stored in order, so
    // start_ goes back to 0.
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
        // With capacity 10 and start_ 8, five bytes go in as two at 8, then three at 0, leaving
        // start_ at 3.
        start_ = (start_ + chunk) % capacity_;
        bytes = bytes.subspan(chunk);
    }
}

std::array<ByteView, 3> ReplayBuffer::replayParts() const
{
    if (!truncated_) return {ByteView(data_), ByteView(), ByteView()};
    // Static, because the returned view still points here after the call.
    static const std::uint8_t reset[] = {0x1B, 0x5B, 0x30, 0x6D};
    const ByteView all(data_);
    // Oldest part first: [start_, end) then [0, start_), cut after the first line feed.
    const ByteView older = all.subspan(start_);
    const ByteView newer = all.first(start_);
    auto afterNewline = [](ByteView part) -> std::optional<ByteView> {
        auto newline = std::find(part.begin(), part.end(), std::uint8_t('\n'));
        if (newline == part.end()) return std::nullopt;
        return part.subspan(static_cast<std::size_t>(newline - part.begin()) + 1);
    };
    if (auto rest = afterNewline(older)) return {ByteView(reset), *rest, newer};
    // The cut line runs past the end of the vector, so the whole older part is dropped with it.
    if (auto rest = afterNewline(newer)) return {ByteView(reset), *rest, ByteView()};
    return {ByteView(reset), older, newer};
}

Bytes ReplayBuffer::replay() const
{
    Bytes ordered;
    auto parts = replayParts();
    ordered.reserve(parts[0].size() + parts[1].size() + parts[2].size());
    for (ByteView part : parts) ordered.insert(ordered.end(), part.begin(), part.end());
    return ordered;
}

} // namespace corvalune::termd
