#pragma once
// One tab's output on its way from the client's read thread to the view on the main thread. The read
// thread appends; the first append after a drain asks for one main-thread hop; the main thread takes the
// bytes in slices. While a tab holds more than its cap, the read thread waits: a flood cannot outrun the view.
// The cap is small: the read thread serves every tab, so it waits only until the view takes its next slice,
// and what the flood has beyond that stays in the socket, where the daemon counts it as unread and holds
// that shell back. While keys are typed in another tab, the daemon also counts what the app holds and its
// view has not taken (the app tells it, `taken`), so the read thread need not wait there (see letPast) and
// their echoes do not wait behind the flood in the socket.

#include "protocol/TermProtocol.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace corvalune::app {

class OutputFlag {
public:
    static constexpr std::size_t defaultCap = 256u * 1024u;
    // A shown tab whose view takes all it is given holds up to this many caps: while its engine works through
    // one slice, the next is read ahead from the socket, so the engine and the daemon run side by side instead
    // of each waiting for the other.
    static constexpr std::size_t shownCaps = 4;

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

    // Main thread: keys were typed into another tab. Until this tab is below its cap again, the read thread
    // appends up to a second cap's worth past it instead of waiting (releasing a read thread that waits now):
    // what the socket holds of this tab ahead of their echoes comes in, and the daemon holds the rest back.
    void letPast();

    // Main thread: whether the tab is shown and its view takes all it is given (see shownCaps).
    void setShown(bool shown);
    bool isShown() const;

    // Main thread: the tab is gone; drops what is buffered and releases a waiting read thread.
    void close();

    bool pending() const;
    std::size_t buffered() const;
    bool isClosed() const;
    // The most this tab ever held (at most the cap plus one append, twice the cap after letPast, shownCaps caps
    // while shown), and how often the read thread waited.
    std::size_t peak() const;
    std::size_t waits() const;

private:
    const std::size_t cap_;
    mutable std::mutex lock_;
    std::condition_variable drained_;
    Bytes buffer_;
    std::size_t start_ = 0; // bytes before start_ were already taken
    bool pending_ = false;
    bool closed_ = false;
    bool letPast_ = false;
    bool shown_ = false;
    std::size_t peak_ = 0;
    std::size_t waits_ = 0;
};

} // namespace corvalune::app
