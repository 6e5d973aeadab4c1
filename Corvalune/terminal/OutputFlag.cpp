/*
 * Moves a tab's bytes from an appending thread to a draining one through one buffer under one
 * mutex. append() waits while the untaken part has reached its limit; take() copies from start_
 * onward, advances it and wakes the waiters. pending_ joins the two: append() returns true only
 * when it turns the flag on, and take() keeps it on while bytes remain, so no second hop is
 * requested while one is due.
 */
#include "Corvalune/terminal/OutputFlag.hpp"

#include <algorithm>

namespace corvalune::app {

namespace {

// What a drained tab keeps allocated: room for an echo or a screenful, not for a flood.
constexpr std::size_t keptCapacity = 64 * 1024;

} // namespace

bool OutputFlag::append(ByteView bytes)
{
    std::unique_lock guard(lock_);
    auto hasRoom = [this] {
        const std::size_t held = buffer_.size() - start_;
        // With the default cap the limit is 1 MiB while shown, 512 KiB after letPast() and 256 KiB
        // otherwise. It is tested before the insert, so one append may overshoot it by its whole
        // size.
        const std::size_t limit = shown_ ? shownCaps * cap_ : letPast_ ? 2 * cap_ : cap_;
        return closed_ || held < limit;
    };
    if (!hasRoom()) {
        ++waits_;
        drained_.wait(guard, hasRoom);
    }
    if (closed_) return false;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    peak_ = std::max(peak_, buffer_.size() - start_);
    if (pending_) return false;
    pending_ = true;
    return true;
}

OutputFlag::Slice OutputFlag::take(std::size_t max)
{
    Slice slice;
    {
        std::lock_guard guard(lock_);
        std::size_t available = buffer_.size() - start_;
        std::size_t count = std::min(available, max);
        slice.bytes.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                           buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + count));
        start_ += count;
        if (start_ == buffer_.size()) {
            // A tab that flooded once keeps no flood-sized buffer while it is quiet.
            if (buffer_.capacity() > keptCapacity) {
                Bytes().swap(buffer_);
            } else {
                buffer_.clear();
            }
            start_ = 0;
        } else if (start_ > cap_) {
            // Taken bytes are erased only once they exceed a cap, which spares moving the rest on
            // each slice: with 64 KiB slices and a 256 KiB cap, the fifth take does it.
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        if (buffer_.size() - start_ < cap_) letPast_ = false;
        slice.more = !closed_ && buffer_.size() > start_;
        pending_ = slice.more;
    }
    drained_.notify_all();
    return slice;
}

void OutputFlag::letPast()
{
    {
        std::lock_guard guard(lock_);
        letPast_ = true;
    }
    drained_.notify_all();
}

void OutputFlag::setShown(bool shown)
{
    {
        std::lock_guard guard(lock_);
        if (shown_ == shown) return;
        shown_ = shown;
    }
    // Hiding lowers the limit, so only showing can give a waiter room.
    if (shown) drained_.notify_all();
}

bool OutputFlag::isShown() const
{
    std::lock_guard guard(lock_);
    return shown_;
}

void OutputFlag::close()
{
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        pending_ = false;
        Bytes().swap(buffer_);
        start_ = 0;
    }
    drained_.notify_all();
}

bool OutputFlag::pending() const
{
    std::lock_guard guard(lock_);
    return pending_;
}

std::size_t OutputFlag::buffered() const
{
    std::lock_guard guard(lock_);
    return buffer_.size() - start_;
}

std::size_t OutputFlag::peak() const
{
    std::lock_guard guard(lock_);
    return peak_;
}

std::size_t OutputFlag::waits() const
{
    std::lock_guard guard(lock_);
    return waits_;
}

bool OutputFlag::isClosed() const
{
    std::lock_guard guard(lock_);
    return closed_;
}

} // namespace corvalune::app
