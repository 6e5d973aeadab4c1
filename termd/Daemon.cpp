/*
 * Brings the daemon up on its socket path and turns incoming connections into registered peers.
 * run() calls listen(), which settles by lock and probe whether another instance serves, then
 * binds. After that watchListener() waits for readability, acceptAll() drains the queue and
 * admit() checks each connection before it joins peers_. The wait is one-shot: it is re-armed
 * after a drain, or by a timer while acceptPaused_ is set. The accept handlers hold weak
 * references, so a shared_ptr must own the object before listen() or run() is called.
 */
#include "termd/Daemon.hpp"

#include "platform/Log.hpp"
#include "termd/AgentHooks.hpp"
#include "termd/Caller.hpp"
#include "termd/Failure.hpp"
#include "termd/LocalPeer.hpp"
#include "termd/SocketFiles.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace corvalune::termd {

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

Daemon::Daemon(boost::asio::io_context& context, std::string path, std::string supportFolder)
    : context_(context), path_(std::move(path)), supportFolder_(std::move(supportFolder)),
      refusals_("refused a local client that is not Corvalune", [this] { return now(); })
{
    clock_ = steadySeconds;
    // The handler captures the timer's own shared_ptr, which keeps the timer alive until it fires;
    // a wait that ends in an error drops its job.
    scheduler_ = [this](double seconds, std::function<void()> job) {
        auto timer = std::make_shared<boost::asio::steady_timer>(context_);
        timer->expires_after(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
        timer->async_wait([timer, job = std::move(job)](const boost::system::error_code& error) {
            if (!error) job();
        });
    };
    exit_ = [](int code) {
        // _exit skips the stdio flush and all destructors, so stderr is flushed by hand first.
        std::fflush(stderr);
        _exit(code);
    };
    callerCheck_ = [](int fd) { return Caller::isCorvalune(fd); };
    idleSince_ = clock_();
}

Daemon::~Daemon()
{
    if (instanceLock_ >= 0) ::close(instanceLock_);
}

// MARK: start-up and the socket server

void Daemon::run()
{
    // With the default exit_, a second instance has already ended with 0 inside listen(), so code
    // 1 is left for a listener that could not be made.
    if (!listen()) {
        exitProcess(1);
        return;
    }
    if (onListening) onListening();
    AgentHooks::start(shared_from_this());
    // Housekeeping: first 1 s after start, then every second at fixed deadlines.
    tickTimer_ = std::make_unique<boost::asio::steady_timer>(context_);
    auto first = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    scheduleTick(first);
    Log::infof("termd %d listening", static_cast<int>(getpid()));
}

bool Daemon::listen()
{
    if (auto address = unixAddress(path_)) {
        // Two daemons started together must not both serve: the lock decides, and is held until exit.
        std::string lockPath = path_ + ".lock";
        int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0) {
            if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
                ::close(lock);
                Log::info("another termd is running; exiting");
                exitProcess(0);
                return false;
            }
            instanceLock_ = lock;
        }
        // The probe also covers a lock file that could not be opened, where the lock proves
        // nothing: a successful connect means some process is serving the path.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0) {
            int connected = connect(probe, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
            ::close(probe);
            if (connected == 0) {
                Log::info("another termd is running; exiting");
                exitProcess(0);
                return false;
            }
        }
    }
    auto fd = makeUnixListener(path_);
    if (!fd) {
        // Saved at once, since building the text and reporting may change errno.
        const int error = errno;
        Failure::report("local socket", "could not listen: errno " + std::to_string(error), Failure::fromErrno(error));
        return false;
    }
    listener_ = *fd;
    struct stat bound {};
    if (lstat(path_.c_str(), &bound) == 0) boundSocket_ = std::make_pair(bound.st_dev, bound.st_ino);
    // The stream descriptor owns the fd from here and closes it when destroyed; listener_ stays as
    // the plain number for accept4.
    acceptSource_ = std::make_unique<boost::asio::posix::stream_descriptor>(context_, listener_);
    watchListener();
    return true;
}

void Daemon::watchListener()
{
    if (!acceptSource_) return;
    std::weak_ptr<Daemon> weak = weak_from_this();
    acceptSource_->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                              [weak](const boost::system::error_code& error) {
                                  auto self = weak.lock();
                                  if (!self) return;
                                  if (error) {
                                      Failure::report("local socket", "waiting for clients", error);
                                      return;
                                  }
                                  self->acceptAll();
                                  // While paused the connection is still queued, so a new wait
                                  // would fire at once and spin; the 0.1 s timer re-arms it
                                  // instead.
                                  if (!self->acceptPaused_) self->watchListener();
                              });
}

void Daemon::acceptAll()
{
    if (listener_ < 0) return;
    for (;;) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        const int error = errno;
        // Neither error concerns the listener itself, so the rest of the queue is still drained.
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EMFILE || error == ENFILE) {
            // Out of descriptors: the connection stays queued; look again a little later instead of spinning.
            if (!acceptPaused_) {
                Failure::report("local socket", "accept", Failure::fromErrno(error));
                acceptPaused_ = true;
                std::weak_ptr<Daemon> weak = weak_from_this();
                after(0.1, [weak] {
                    if (auto self = weak.lock()) {
                        self->acceptPaused_ = false;
                        self->watchListener();
                    }
                });
            }
            return;
        }
        // EAGAIN is the normal end of the loop: the queue is empty.
        if (error != EAGAIN) Failure::report("local socket", "accept", Failure::fromErrno(error));
        return;
    }
}

void Daemon::admit(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The uid test costs one system call, so it comes before the caller check, which may read the
    // peer's whole executable.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != getuid()) {
        ::close(fd);
        return;
    }
    if (!callerCheck_(fd)) {
        refusals_.note();
        ::close(fd);
        return;
    }
    auto peer = std::make_shared<LocalPeer>(fd, *this);
    peers_.push_back(peer);
    idleSince_.reset();
    peer->start();
}

PhoneAccess* Daemon::remote()
{
    if (!remote_ && phoneAccessFactory_) {
        // The factory is moved out and cleared before it runs, so a nested remote() call returns
        // null instead of recursing, and a factory that yields null is not tried again.
        auto factory = std::move(phoneAccessFactory_);
        phoneAccessFactory_ = nullptr;
        remote_ = factory(*this);
    }
    return remote_.get();
}

void Daemon::exitProcess(int code)
{
    // Reads remote_ directly, because remote() could create the service just to stop it.
    if (remote_) remote_->stop();
    exit_(code);
}
} // namespace corvalune::termd
