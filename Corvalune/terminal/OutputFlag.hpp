#pragma once
// One tab's output on its way from the client's read thread to the view on the main thread. The read
// thread appends; the first append after a drain asks for one main-thread hop; the main thread takes the
// bytes in slices. While a tab holds more than its cap, the read thread waits: a flood cannot outrun the view.

#include "protocol/TermProtocol.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace corvalune::app {

class OutputFlag {
public:
    static constexpr std::size_t defaultCap = 4u * 1024u * 1024u;

    explicit OutputFlag(std::size_t cap = defaultCap) : cap_(cap) {}

    // Read thread. Appends the bytes (waiting while the tab is over its cap) and returns true when the
    // caller must schedule the main-thread hop. After close() it drops the bytes and returns false.
    bool append(ByteView bytes);

    struct Slice {
        Bytes bytes;
        bool more = false; // bytes remain; the hop stays pending and must be posted again
    };
    // Main thread, inside the hop: takes at most `max` bytes. Clears `pending` once nothing remains.
    Slice take(std::size_t max);

    // Main thread: the tab is gone; drops what is buffered and releases a waiting read thread.
    void close();

    bool pending() const;
    std::size_t buffered() const;
    bool isClosed() const;

private:
    const std::size_t cap_;
    mutable std::mutex lock_;
    std::condition_variable drained_;
    Bytes buffer_;
    std::size_t start_ = 0; // bytes before start_ were already taken
    bool pending_ = false;
    bool closed_ = false;
};

} // namespace corvalune::app
