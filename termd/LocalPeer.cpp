#include "termd/LocalPeer.hpp"

#include "platform/Log.hpp"
#include "termd/Daemon.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvalune {

namespace {

constexpr std::size_t readStep = 64 * 1024;
// One read pass takes at most this much before frames are handled, so a fast writer cannot grow the buffer
// without bound; the watcher fires again for the rest.
constexpr std::size_t readPassLimit = 1024 * 1024;

} // namespace

LocalPeer::LocalPeer(int fd, Daemon& daemon) : socket_(daemon.context(), fd), daemon_(daemon)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

LocalPeer::~LocalPeer() = default;

void LocalPeer::start()
{
    doRead();
}

void LocalPeer::doRead()
{
    if (closed_) return;
    std::weak_ptr<Peer> weak = weak_from_this();
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [weak](const boost::system::error_code& error) {
                           auto self = std::static_pointer_cast<LocalPeer>(weak.lock());
                           if (!self || self->closed_ || error) return;
                           self->readAvailable();
                       });
}

void LocalPeer::readAvailable()
{
    auto self = std::static_pointer_cast<LocalPeer>(shared_from_this());
    std::uint8_t buffer[readStep];
    std::size_t taken = 0;
    bool ended = false;
    while (taken < readPassLimit) {
        ssize_t n = ::read(socket_.native_handle(), buffer, sizeof buffer);
        if (n > 0) {
            reader_.append(buffer, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) ended = true;
        break;
    }
    // Whole frames that came before the end of the stream are still handled: a client that sends closeAll
    // and disconnects at once must not have its request lost.
    while (auto frame = reader_.next()) {
        // A frame's handling can drop this peer; what follows it is then not handled.
        if (closed_ || !daemon_.isRegistered(*this)) return;
        daemon_.handle(*frame, self);
    }
    if (closed_) return;
    if (ended) {
        daemon_.drop(*this);
        return;
    }
    if (reader_.failed()) {
        Log::error("malformed frame; dropping client");
        daemon_.drop(*this);
        return;
    }
    doRead();
}

void LocalPeer::send(const TermProtocol::Frame& frame)
{
    if (closed_) return;
    if (pendingStart_ > 0 && pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    }
    std::size_t before = pending_.size();
    if (!frame.appendEncoded(pending_)) return;
    if (pending_.size() - pendingStart_ > maxPending) {
        pending_.resize(before);
        Log::error("client not reading; dropping it");
        daemon_.drop(*this);
        return;
    }
    if (!writing_) flush();
}

void LocalPeer::flush()
{
    if (closed_) return;
    while (pendingStart_ < pending_.size()) {
        ssize_t n = ::send(socket_.native_handle(), pending_.data() + pendingStart_, pending_.size() - pendingStart_,
                           MSG_NOSIGNAL);
        if (n > 0) {
            pendingStart_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        daemon_.drop(*this);
        return;
    }
    if (pendingStart_ == pending_.size()) {
        // A burst can grow the queue large; give that memory back once it drained.
        if (pending_.capacity() > 1024 * 1024) {
            Bytes().swap(pending_);
        } else {
            pending_.clear();
        }
        pendingStart_ = 0;
    } else if (pendingStart_ > pending_.size() / 2) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
        pendingStart_ = 0;
    }
    if (pendingStart_ < pending_.size() && !writing_) doWrite();
}

void LocalPeer::doWrite()
{
    writing_ = true;
    std::weak_ptr<Peer> weak = weak_from_this();
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                       [weak](const boost::system::error_code& error) {
                           auto self = std::static_pointer_cast<LocalPeer>(weak.lock());
                           if (!self || self->closed_ || error) return;
                           self->writing_ = false;
                           self->flush();
                       });
}

void LocalPeer::close()
{
    if (closed_) return;
    closed_ = true;
    // Cancels both waits and closes the descriptor, once.
    boost::system::error_code ignored;
    socket_.close(ignored);
    pending_.clear();
    pending_.shrink_to_fit();
}

} // namespace corvalune
