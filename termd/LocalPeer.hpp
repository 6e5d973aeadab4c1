#pragma once
// One accepted app connection on the unix socket: frames read without blocking in 64 KiB steps, output sent
// straight from where it lies and only the rest queued behind a cap, the descriptor closed exactly once.
//
// The connection speaks for the process the caller check admitted, and only from then on. Others can hold
// the same connection (a descriptor survives fork and exec and can be handed on), so every read carries the
// kernel's word on which process wrote those bytes (SO_PASSCRED: the kernel never joins bytes of two writers
// in one read), and bytes of any other process end the connection. Bytes written before admission could
// come from the admitted process before it ran the app (connect, then exec), so the peer is sent a fresh
// ticket once admitted, and the first frame must be that ticket echoed.

#include <utility> // before any Boost header

#include "termd/Peer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/uio.h>

#include <deque>
#include <string_view>
#include <vector>

namespace corvalune::termd {

class PeerHost;

class LocalPeer : public Peer {
public:
    // Unsent bytes past which a client that does not read is dropped.
    static constexpr std::size_t maxPending = 64u * 1024u * 1024u;

    // Takes ownership of the accepted descriptor.
    LocalPeer(int fd, PeerHost& daemon);
    ~LocalPeer() override;

    // Sends the admission ticket and starts watching the socket; call once the peer is registered.
    void start();

    bool isRemote() const override { return false; }
    bool isAuthorized() const override { return true; }
    std::string name() const override;
    bool closed() const { return closed_; }
    void send(const TermProtocol::Frame& frame) override;
    void sendOutput(const Uuid& session, std::span<const ByteView> parts) override;
    void close() override;

    // What the client has not read yet: the queue and what the kernel still holds of what went out.
    std::size_t queuedBytes() const override { return unsentBytes() + unreadInKernel(); }
    std::size_t queuedOutput(const Uuid& session) const override;
    bool watchBacklog() override;

private:
    // A run of one session's output frames in the queue, ending `end` bytes into the stream.
    struct OutputRun {
        Uuid session;
        std::uint64_t end;
        std::size_t size;
    };

    std::size_t unsentBytes() const { return pending_.size() - pendingStart_; }
    // Bytes written to the socket that the client has not read; the kernel's count is an upper bound.
    std::size_t unreadInKernel() const;
    // Pays off the output runs the client has read.
    void settleRuns() const;
    // Lets the kernel buffer a burst of `size` bytes; false when the socket refused.
    bool widenBuffer(std::size_t size);
    void narrowBuffer();
    // Writes the pieces at once when nothing waits before them; false when that failed the connection.
    bool sendPieces(const std::vector<iovec>& pieces, std::size_t& sent);
    // Queues the pieces' bytes from `skip` on.
    void queueRest(const std::vector<iovec>& pieces, std::size_t skip);
    void onWritable();
    void doRead();
    // One read of what is there, as long as the kernel says the admitted process wrote it: the byte count
    // (0 at the end of the stream), -1 with errno set, or -2 when another process wrote the bytes waiting.
    ssize_t readOwn(std::uint8_t* buffer, std::size_t size);
    // Reads what the client has sent and handles its whole frames; `resume` waits for more afterwards.
    void readAvailable(bool resume = true);
    void writeFailed(const boost::system::error_code& error);
    void doWrite();
    void flush();
    bool withinCap(std::size_t more);
    void reserve(std::size_t more);
    void releaseLater();
    // The one way a failure ends this client: logged once (cancellations not at all), then dropped.
    void fail(std::string_view what, const boost::system::error_code& error = {});

    boost::asio::posix::stream_descriptor socket_;
    int fd_; // the socket's descriptor, for the queries of const members; unused once closed
    TermProtocol::FrameReader reader_;
    Bytes pending_;
    std::size_t pendingStart_ = 0; // bytes before it were written; compacted lazily
    std::uint64_t queuedTotal_ = 0; // bytes ever queued, and ever written: stream positions for the runs
    std::uint64_t writtenTotal_ = 0;
    mutable std::uint64_t readTotal_ = 0; // of those, read by the client as far as is known
    mutable std::deque<OutputRun> outputRuns_;
    mutable std::map<Uuid, std::size_t> outputBySession_;
    std::size_t drainMark_ = 0; // the kernel's buffer reports the socket writable at or below this
    bool writing_ = false;
    bool releaseArmed_ = false;
    bool backlogWatched_ = false; // the daemon hears when the client has read most of what it was sent
    bool closed_ = false;
    bool writeFailed_ = false; // nothing more is written; the peer is dropped once its input is handled
    bool oversizeLogged_ = false;
    pid_t pid_ = 0; // the client's process, from the socket's credentials; 0 when unknown
    Bytes ticket_; // sent once admitted; the first frame must echo it
    bool ticketSeen_ = false;
    PeerHost& daemon_;
};

} // namespace corvalune::termd
