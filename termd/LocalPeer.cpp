#include "termd/LocalPeer.hpp"

#include "termd/Failure.hpp"
#include "termd/PeerHost.hpp"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace corvalune::termd {

namespace {

constexpr std::size_t readStep = 64 * 1024;
// One read pass takes at most this much before frames are handled, so a fast writer cannot grow the buffer
// without bound; the watcher fires again for the rest.
constexpr std::size_t readPassLimit = 1024 * 1024;
// Queue room a client keeps between bursts; more is given back shortly after it drained.
constexpr std::size_t burstKeep = 1024 * 1024;
// Room kept past a burst when the queue grows, so the small frames that follow it (replayDone after a
// replay) do not move the burst once more.
constexpr std::size_t growSlack = 64 * 1024;
// The kernel holds about twice this for a client that has not read it yet. Every byte there is one a key's
// echo in another tab waits behind, so it is kept small and counted (see queuedOutput).
constexpr int socketBuffer = 64 * 1024;
// Far below the marks a shell is held or let go at (see Session.cpp).
constexpr std::size_t smallBacklog = 16 * 1024;
// Output larger than this at once is a burst (a replay), not a pass of a shell's output.
constexpr std::size_t burstBuffer = 4 * socketBuffer;
constexpr std::size_t frameOverhead = TermProtocol::lengthSize + TermProtocol::headerSize;

} // namespace

LocalPeer::LocalPeer(int fd, PeerHost& daemon) : socket_(daemon.context(), fd), fd_(fd), daemon_(daemon)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) pid_ = credentials.pid;
    // Every read from here on says which process wrote its bytes (see readOwn).
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) pid_ = 0;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer);
    int buffer = 0;
    length = sizeof buffer;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, &length) == 0 && buffer > 0) {
        drainMark_ = static_cast<std::size_t>(buffer) / 4;
    }
}

std::string LocalPeer::name() const { return pid_ > 0 ? "client " + std::to_string(pid_) : std::string("client"); }

void LocalPeer::fail(std::string_view what, const boost::system::error_code& error)
{
    if (closed_ || Failure::isCancellation(error)) return;
    Failure::report(name(), what, error);
    daemon_.drop(*this);
}

LocalPeer::~LocalPeer() = default;

void LocalPeer::start()
{
    ticket_.resize(TermProtocol::ticketLength);
    if (getrandom(ticket_.data(), ticket_.size(), 0) != static_cast<ssize_t>(ticket_.size())) {
        fail("could not make an admission ticket");
        return;
    }
    send(TermProtocol::Frame(TermProtocol::Kind::admitted, TermProtocol::noSession, ticket_));
    doRead();
}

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

ssize_t LocalPeer::readOwn(std::uint8_t* buffer, std::size_t size)
{
    iovec piece{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Descriptors sent along do not fit the room given: the kernel closes them and says so (MSG_CTRUNC).
    ssize_t n = ::recvmsg(socket_.native_handle(), &message, MSG_CMSG_CLOEXEC);
    if (n <= 0) return n;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if ((message.msg_flags & MSG_CTRUNC) || !header || header->cmsg_level != SOL_SOCKET ||
        header->cmsg_type != SCM_CREDENTIALS || header->cmsg_len != CMSG_LEN(sizeof(ucred)))
        return -2;
    ucred writer{};
    std::memcpy(&writer, CMSG_DATA(header), sizeof writer);
    return pid_ > 0 && writer.pid == pid_ ? n : -2;
}

void LocalPeer::readAvailable(bool resume)
{
    auto self = std::static_pointer_cast<LocalPeer>(shared_from_this());
    std::uint8_t buffer[readStep];
    std::size_t taken = 0;
    bool ended = false;
    bool foreign = false;
    int readError = 0;
    while (taken < readPassLimit) {
        ssize_t n = readOwn(buffer, sizeof buffer);
        if (n == -2) {
            foreign = true;
            break;
        }
        if (n > 0) {
            reader_.append(buffer, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
            // A short read emptied the socket: a key is handled now rather than after one more read that
            // finds nothing. What comes meanwhile makes the socket readable again.
            if (static_cast<std::size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) readError = errno;
        if (n == 0 || readError != 0) ended = true;
        break;
    }
    // Whole frames that came before the end of the stream are still handled: a client that sends closeAll
    // and disconnects at once must not have its request lost. So are those the admitted process wrote
    // before another process wrote on its connection.
    while (auto frame = reader_.next()) {
        // A frame's handling can drop this peer; what follows it is then not handled.
        if (closed_ || !daemon_.isRegistered(*this)) return;
        if (!ticketSeen_) {
            // Anything else first was written before the ticket was known: before admission.
            if (frame->kind != TermProtocol::Kind::ticket || ticket_.empty() || frame->payload != ticket_) {
                daemon_.refuse(*this);
                return;
            }
            ticketSeen_ = true;
            continue;
        }
        daemon_.handle(*frame, self);
    }
    if (closed_) return;
    if (foreign) {
        daemon_.refuse(*this);
        return;
    }
    if (!resume) return;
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

bool LocalPeer::withinCap(std::size_t more)
{
    if (unsentBytes() + more > maxPending) {
        fail("client not reading; dropping it");
        return false;
    }
    return true;
}

void LocalPeer::reserve(std::size_t more)
{
    if (pendingStart_ > 0 && pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    }
    if (pending_.capacity() >= pending_.size() + more) return;
    // Only the unsent part moves, once, into room for a whole burst and what follows it.
    Bytes grown;
    grown.reserve(std::max(unsentBytes() + more + growSlack, 2 * unsentBytes()));
    grown.insert(grown.end(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_), pending_.end());
    pending_.swap(grown);
    pendingStart_ = 0;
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
    std::size_t size = frameOverhead + frame.payload.size();
    if (!withinCap(size)) return;
    // A wait armed only to watch the backlog leaves nothing unsent: this goes out now.
    bool idle = unsentBytes() == 0;
    reserve(size);
    frame.appendEncoded(pending_);
    queuedTotal_ += size;
    if (idle || !writing_) flush();
}

void LocalPeer::sendOutput(const Uuid& session, std::span<const ByteView> parts)
{
    if (closed_ || writeFailed_) return;
    std::size_t total = 0;
    for (ByteView part : parts) total += part.size();
    if (total == 0) return;
    countSent(session, total);
    const std::size_t frames = (total + TermProtocol::rawChunkLength - 1) / TermProtocol::rawChunkLength;
    const std::size_t size = total + frames * frameOverhead;
    if (!withinCap(size)) return;
    // The frames as pieces: each header, then the bytes of the shell's read buffer or the replay ring that it
    // carries. Nothing is copied unless the socket does not take it at once.
    Bytes headers;
    headers.reserve(frames * frameOverhead); // never grows, so the pieces may point into it
    std::vector<iovec> pieces;
    pieces.reserve(2 * frames + parts.size());
    std::size_t left = total;
    std::size_t frameLeft = 0;
    for (ByteView part : parts) {
        while (!part.empty()) {
            if (frameLeft == 0) {
                frameLeft = std::min(left, TermProtocol::rawChunkLength);
                std::size_t at = headers.size();
                TermProtocol::Frame::appendHeader(headers, TermProtocol::Kind::output, session, frameLeft);
                pieces.push_back({headers.data() + at, frameOverhead});
            }
            std::size_t take = std::min(part.size(), frameLeft);
            pieces.push_back({const_cast<std::uint8_t*>(part.data()), take});
            part = part.subspan(take);
            frameLeft -= take;
            left -= take;
        }
    }
    std::size_t sent = 0;
    if (unsentBytes() == 0) {
        // A burst far past the socket's buffer (an attach's replay) is handed to the kernel whole where the
        // system allows a buffer that large: nothing is copied into the queue and no wait for room follows.
        // The buffer is set back at once; later output waits until the client has read the burst.
        bool widened = size > burstBuffer && widenBuffer(size);
        bool ok = sendPieces(pieces, sent);
        if (widened) narrowBuffer();
        if (!ok) return;
    }
    queueRest(pieces, sent);
    queuedTotal_ += size;
    if (!outputRuns_.empty() && outputRuns_.back().session == session) {
        outputRuns_.back().end = queuedTotal_;
        outputRuns_.back().size += size;
    } else {
        outputRuns_.push_back({session, queuedTotal_, size});
    }
    outputBySession_[session] += size;
    if (unsentBytes() > 0 && !writing_) doWrite();
}

bool LocalPeer::widenBuffer(std::size_t size)
{
    // The kernel caps this at the system's limit and doubles it for its own bookkeeping.
    int wanted = static_cast<int>(std::min<std::size_t>(size, INT_MAX / 2));
    return setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted) == 0;
}

void LocalPeer::narrowBuffer() { setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer); }

bool LocalPeer::sendPieces(const std::vector<iovec>& pieces, std::size_t& sent)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces.data());
    message.msg_iovlen = std::min<std::size_t>(pieces.size(), IOV_MAX);
    for (;;) {
        ssize_t n = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent = static_cast<std::size_t>(n);
            writtenTotal_ += sent;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        writeFailed(Failure::fromErrno(errno));
        return false;
    }
}

void LocalPeer::queueRest(const std::vector<iovec>& pieces, std::size_t skip)
{
    std::size_t rest = 0;
    for (const iovec& piece : pieces) rest += piece.iov_len;
    rest -= std::min(rest, skip);
    if (rest == 0) return;
    reserve(rest);
    for (const iovec& piece : pieces) {
        if (skip >= piece.iov_len) {
            skip -= piece.iov_len;
            continue;
        }
        auto* begin = static_cast<const std::uint8_t*>(piece.iov_base);
        pending_.insert(pending_.end(), begin + skip, begin + piece.iov_len);
        skip = 0;
    }
}

std::size_t LocalPeer::unreadInKernel() const
{
    int unread = 0;
    if (closed_ || ioctl(fd_, SIOCOUTQ, &unread) != 0 || unread <= 0) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(unread), writtenTotal_ - readTotal_));
}

void LocalPeer::settleRuns() const
{
    readTotal_ = writtenTotal_ - unreadInKernel();
    // Read output no longer counts against its session, also when only part of a run was read.
    while (!outputRuns_.empty()) {
        OutputRun& run = outputRuns_.front();
        std::uint64_t start = run.end - run.size;
        if (readTotal_ <= start) break;
        auto done = static_cast<std::size_t>(std::min(readTotal_, run.end) - start);
        run.size -= done;
        auto sum = outputBySession_.find(run.session);
        if (sum != outputBySession_.end() && (sum->second -= done) == 0) outputBySession_.erase(sum);
        if (run.size > 0) break;
        outputRuns_.pop_front();
    }
}

std::size_t LocalPeer::queuedOutput(const Uuid& session) const
{
    // What went out unsettled is an upper bound; while it is this small no hold depends on it, and a key's
    // echo does not cost a question to the kernel.
    auto found = outputBySession_.find(session);
    if (found == outputBySession_.end() || found->second <= smallBacklog) {
        return found == outputBySession_.end() ? 0 : found->second;
    }
    settleRuns();
    found = outputBySession_.find(session);
    return found == outputBySession_.end() ? 0 : found->second;
}

bool LocalPeer::watchBacklog()
{
    if (closed_ || writeFailed_) return false;
    // Armed only while the wait cannot end at once: the socket turns writable when the kernel's part of the
    // backlog falls to the drain mark, and what is still queued goes out first.
    if (unsentBytes() == 0 && unreadInKernel() <= drainMark_) return false;
    backlogWatched_ = true;
    if (!writing_) doWrite();
    return true;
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

void LocalPeer::onWritable()
{
    flush();
    if (closed_ || writeFailed_ || writing_ || !backlogWatched_) return;
    if (unreadInKernel() > drainMark_) {
        doWrite();
        return;
    }
    backlogWatched_ = false;
    daemon_.backlogEased();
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
        if (!self->closed_ && self->unsentBytes() == 0) Bytes().swap(self->pending_);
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
                           self->onWritable();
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
