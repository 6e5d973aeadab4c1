#pragma once
// One accepted app connection on the unix socket: frames read without blocking in 64 KiB steps, writes
// queued behind a cap, the descriptor closed exactly once.

#include <utility> // before any Boost header

#include "termd/Peer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <deque>
#include <string_view>

namespace corvalune::termd {

class PeerHost;

class LocalPeer : public Peer {
public:
    // Unsent bytes past which a client that does not read is dropped.
    static constexpr std::size_t maxPending = 64u * 1024u * 1024u;

    // Takes ownership of the accepted descriptor.
    LocalPeer(int fd, PeerHost& daemon);
    ~LocalPeer() override;

    // Starts watching the socket; call once the peer is registered.
    void start();

    bool isRemote() const override { return false; }
    bool isAuthorized() const override { return true; }
    std::string name() const override;
    bool closed() const { return closed_; }
    void send(const TermProtocol::Frame& frame) override;
    void sendOutput(const Uuid& session, std::span<const ByteView> parts) override;
    void close() override;

    std::size_t queuedBytes() const override { return pending_.size() - pendingStart_; }
    std::size_t queuedOutput(const Uuid& session) const override;

private:
    // A run of one session's output frames in the queue, ending `end` bytes into the stream.
    struct OutputRun {
        Uuid session;
        std::uint64_t end;
        std::size_t size;
    };

    void doRead();
    // Reads what the client has sent and handles its whole frames; `resume` waits for more afterwards.
    void readAvailable(bool resume = true);
    void writeFailed(const boost::system::error_code& error);
    void doWrite();
    void flush();
    bool makeRoom(std::size_t more);
    void releaseLater();
    // The one way a failure ends this client: logged once (cancellations not at all), then dropped.
    void fail(std::string_view what, const boost::system::error_code& error = {});

    boost::asio::posix::stream_descriptor socket_;
    TermProtocol::FrameReader reader_;
    Bytes pending_;
    std::size_t pendingStart_ = 0; // bytes before it were written; compacted lazily
    std::uint64_t queuedTotal_ = 0; // bytes ever queued, and ever written: stream positions for the runs
    std::uint64_t writtenTotal_ = 0;
    std::deque<OutputRun> outputRuns_;
    std::map<Uuid, std::size_t> outputBySession_;
    bool writing_ = false;
    bool releaseArmed_ = false;
    bool closed_ = false;
    bool writeFailed_ = false; // nothing more is written; the peer is dropped once its input is handled
    bool oversizeLogged_ = false;
    pid_t pid_ = 0; // the client's process, from the socket's credentials; 0 when unknown
    PeerHost& daemon_;
};

} // namespace corvalune::termd
