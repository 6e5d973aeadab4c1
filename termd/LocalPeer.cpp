#include "termd/LocalPeer.hpp"

#include "termd/Failure.hpp"
#include "termd/PeerHost.hpp"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvalune::termd {

namespace {

constexpr std::size_t readStep = 64 * 1024;
// One read pass takes at most this much before frames are handled, so a fast writer cannot grow the buffer
// without bound; the watcher fires again for the rest.
constexpr std::size_t readPassLimit = 1024 * 1024;
// Queue room a client keeps between bursts; more is given back shortly after it drained.
constexpr std::size_t burstKeep = 1024 * 1024;

} // namespace

LocalPeer::LocalPeer(int fd, PeerHost& daemon) : socket_(daemon.context(), fd), daemon_(daemon)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) pid_ = credentials.pid;
}

std::string LocalPeer::name() const { return pid_ > 0 ? "client " + std::to_string(pid_) : std::string("client"); }

void LocalPeer::fail(std::string_view what, const boost::system::error_code& error)
{
    if (closed_ || Failure::isCancellation(error)) return;
    Failure::report(name(), what, error);
    daemon_.drop(*this);
}

LocalPeer::~LocalPeer() = default;

void LocalPeer::start() { doRead(); }

void LocalPeer::doRead()
{
    if (closed_) return;
    std::weak_ptr<Peer> weak = weak_from_this();
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                       [weak](const boost::system::error_code& error) {
                           auto self = std::static_pointer_cast<LocalPeer>(weak.lock());
                           if (!self || self->closed_) return;
                           if (error) {
                               self->fail("waiting for input", error);
                               return;
                           }
                           self->readAvailable();
                       });
}

void LocalPeer::readAvailable(bool resume)
{
    auto self = std::static_pointer_cast<LocalPeer>(shared_from_this());
    std::uint8_t buffer[readStep];
    std::size_t taken = 0;
    bool ended = false;
    int readError = 0;
    while (taken < readPassLimit) {
        ssize_t n = ::read(socket_.native_handle(), buffer, sizeof buffer);
        if (n > 0) {
            reader_.append(buffer, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) readError = errno;
        if (n == 0 || readError != 0) ended = true;
        break;
    }
    // Whole frames that came before the end of the stream are still handled: a client that sends closeAll
    // and disconnects at once must not have its request lost.
    while (auto frame = reader_.next()) {
        // A frame's handling can drop this peer; what follows it is then not handled.
        if (closed_ || !daemon_.isRegistered(*this)) return;
        daemon_.handle(*frame, self);
    }
    if (closed_ || !resume) return;
    if (readError != 0) {
        fail("read", Failure::fromErrno(readError));
        return;
    }
    if (ended) {
        // The client hung up: no failure.
        daemon_.drop(*this);
        return;
    }
    if (reader_.failed()) {
        fail("malformed frame; dropping client");
        return;
    }
    doRead();
}

bool LocalPeer::makeRoom(std::size_t more)
{
    if (pendingStart_ > 0 && pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    }
    if (queuedBytes() + more > maxPending) {
        fail("client not reading; dropping it");
        return false;
    }
    // Room for a whole replay at once rather than doubling towards it, faulting in each step's pages.
    std::size_t needed = pending_.size() + more;
    if (pending_.capacity() < needed) pending_.reserve(std::max(needed, 2 * pending_.capacity()));
    return true;
}

void LocalPeer::send(const TermProtocol::Frame& frame)
{
    if (closed_ || writeFailed_) return;
    if (frame.payload.size() > TermProtocol::maxPayloadLength) {
        // The app would lose whatever this frame carried; say so once rather than for every repeat.
        if (!oversizeLogged_) {
            oversizeLogged_ = true;
            Failure::report(name(), "dropped a " + std::string(TermProtocol::kindName(frame.kind)) + " frame of " +
                                        std::to_string(frame.payload.size()) + " bytes: over the size limit");
        }
        return;
    }
    std::size_t size = TermProtocol::lengthSize + TermProtocol::headerSize + frame.payload.size();
    if (!makeRoom(size)) return;
    frame.appendEncoded(pending_);
    queuedTotal_ += size;
    if (!writing_) flush();
}

void LocalPeer::sendOutput(const Uuid& session, std::span<const ByteView> parts)
{
    if (closed_ || writeFailed_) return;
    std::size_t total = 0;
    for (ByteView part : parts) total += part.size();
    if (total == 0) return;
    const std::size_t frames = (total + TermProtocol::rawChunkLength - 1) / TermProtocol::rawChunkLength;
    const std::size_t size = total + frames * (TermProtocol::lengthSize + TermProtocol::headerSize);
    if (!makeRoom(size)) return;
    // Encoded straight from the shell's read buffer or the replay ring: no frame copies on the way.
    std::size_t left = total;
    std::size_t frameLeft = 0;
    for (ByteView part : parts) {
        while (!part.empty()) {
            if (frameLeft == 0) {
                frameLeft = std::min(left, TermProtocol::rawChunkLength);
                TermProtocol::Frame::appendHeader(pending_, TermProtocol::Kind::output, session, frameLeft);
            }
            std::size_t take = std::min(part.size(), frameLeft);
            pending_.insert(pending_.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(take));
            part = part.subspan(take);
            frameLeft -= take;
            left -= take;
        }
    }
    queuedTotal_ += size;
    if (!outputRuns_.empty() && outputRuns_.back().session == session) {
        outputRuns_.back().end = queuedTotal_;
        outputRuns_.back().size += size;
    } else {
        outputRuns_.push_back({session, queuedTotal_, size});
    }
    outputBySession_[session] += size;
    if (!writing_) flush();
}

std::size_t LocalPeer::queuedOutput(const Uuid& session) const
{
    auto found = outputBySession_.find(session);
    return found == outputBySession_.end() ? 0 : found->second;
}

void LocalPeer::flush()
{
    if (closed_ || writeFailed_) return;
    while (pendingStart_ < pending_.size()) {
        ssize_t n = ::send(socket_.native_handle(), pending_.data() + pendingStart_, pending_.size() - pendingStart_,
                           MSG_NOSIGNAL);
        if (n > 0) {
            pendingStart_ += static_cast<std::size_t>(n);
            writtenTotal_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        writeFailed(Failure::fromErrno(n < 0 ? errno : EIO));
        return;
    }
    // Written output no longer counts against its session, also when only part of a run went out.
    while (!outputRuns_.empty()) {
        OutputRun& run = outputRuns_.front();
        std::uint64_t start = run.end - run.size;
        if (writtenTotal_ <= start) break;
        auto done = static_cast<std::size_t>(std::min(writtenTotal_, run.end) - start);
        run.size -= done;
        auto sum = outputBySession_.find(run.session);
        if (sum != outputBySession_.end() && (sum->second -= done) == 0) outputBySession_.erase(sum);
        if (run.size > 0) break;
        outputRuns_.pop_front();
    }
    if (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
        if (pending_.capacity() > burstKeep) releaseLater();
    } else if (pendingStart_ > pending_.size() / 2) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
        pendingStart_ = 0;
    }
    if (pendingStart_ < pending_.size() && !writing_) doWrite();
}

// A client that quits right after its last frames (closeAll, as the app ends its tabs) closes its socket with
// our output still unread, so a write can fail before those frames were read. They are handled first, apart
// from whatever was sending, and only then is the client let go.
void LocalPeer::writeFailed(const boost::system::error_code& error)
{
    if (writeFailed_) return;
    writeFailed_ = true;
    std::weak_ptr<Peer> weak = weak_from_this();
    boost::asio::post(socket_.get_executor(), [weak, error] {
        auto self = std::static_pointer_cast<LocalPeer>(weak.lock());
        if (!self || self->closed_) return;
        self->readAvailable(false);
        self->fail("write", error);
    });
}

void LocalPeer::releaseLater()
{
    // A burst (an attach's replay) grows the queue to megabytes. Pages faulted in afresh for each burst cost
    // more than the copy itself, so the room is kept for the next burst and given back once the client's
    // queue is found empty a second later.
    if (releaseArmed_) return;
    releaseArmed_ = true;
    std::weak_ptr<Peer> weak = weak_from_this();
    daemon_.after(1.0, [weak] {
        auto self = std::static_pointer_cast<LocalPeer>(weak.lock());
        if (!self) return;
        self->releaseArmed_ = false;
        if (!self->closed_ && self->queuedBytes() == 0) Bytes().swap(self->pending_);
    });
}

void LocalPeer::doWrite()
{
    writing_ = true;
    std::weak_ptr<Peer> weak = weak_from_this();
    socket_.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                       [weak](const boost::system::error_code& error) {
                           auto self = std::static_pointer_cast<LocalPeer>(weak.lock());
                           if (!self || self->closed_) return;
                           self->writing_ = false;
                           if (error) {
                               self->fail("waiting to write", error);
                               return;
                           }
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
    outputRuns_.clear();
    outputBySession_.clear();
}

} // namespace corvalune::termd
