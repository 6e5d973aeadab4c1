#include "Corvalune/terminal/TermClient.hpp"

#include "platform/AppLocation.hpp"
#include "platform/Log.hpp"
#include "platform/ProcessPrivacy.hpp"
#include "platform/Spawn.hpp"
#include "platform/UserFolders.hpp"
#include "protocol/Records.hpp"

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace corvalune::app {

using TermProtocol::Frame;
using TermProtocol::Kind;

namespace {

// The daemon admits the app only after reading the app's /proc entries, which the kernel keeps from every
// other process of the user while the app is sealed (non-dumpable). So a sealed app opens up from
// connecting until the daemon's first answer (its admission ticket) or the end of that connection, and
// never for long.
class CheckWindow {
public:
    static constexpr std::chrono::seconds longest{5};

    static void open()
    {
        if (!ProcessPrivacy::sealed() && current.load() == 0) return;
        current.store(++counter);
        ProcessPrivacy::unseal();
    }

    // Connected: the daemon answers at once, or the window closes by itself after `longest`.
    static void limit()
    {
        const std::uint64_t id = current.load();
        if (id == 0) return;
        std::thread([id] {
            std::this_thread::sleep_for(longest);
            closeIf(id);
        }).detach();
    }

    // Seals the app again when a window is open.
    static void close()
    {
        const std::uint64_t id = current.load();
        if (id != 0) closeIf(id);
    }

private:
    static void closeIf(std::uint64_t id)
    {
        std::uint64_t expected = id;
        if (current.compare_exchange_strong(expected, 0)) ProcessPrivacy::seal();
    }

    static inline std::atomic<std::uint64_t> counter{0};
    static inline std::atomic<std::uint64_t> current{0};
};

} // namespace

// One socket to the daemon. Its writes run on a thread of their own, in the order queued, each frame
// whole before the next. Nothing is written before the daemon has admitted the connection: it takes only
// what was written after it sent its ticket, and the first frame echoes that ticket. shutdownNow() wakes a
// blocked read or write at once; the descriptor itself is closed only by the destructor, once the reader,
// the writer and the client have all let go.
struct TermClient::Connection {
    explicit Connection(int fd) : fd(fd) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int fd;

    void enqueue(Bytes bytes)
    {
        {
            std::lock_guard guard(lock);
            // A dropped frame still counts as queued, so a later flush cannot report it written.
            ++queued;
            if (finishing || broken) return;
            queue.push_back(std::move(bytes));
        }
        ready.notify_one();
    }

    // Waits until every frame queued so far is written whole and the daemon has admitted the connection
    // (true), the connection breaks or the deadline passes (false). The daemon reads nothing of a client
    // before it has checked it, and it can check only a client that still runs: frames written to a
    // connection not yet admitted are lost if the app goes first.
    bool waitWritten(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock guard(lock);
        const std::uint64_t target = queued;
        // A frame being written when the connection breaks still counts once it is out whole: the daemon
        // may act on it and hang up before the writer has recorded it.
        written.wait_until(guard, deadline, [&] { return (done >= target && admitted) || (broken && !writing); });
        return done >= target && admitted;
    }

    // The daemon's first answer: it has checked and taken this connection, and the writer may start.
    void markAdmitted(Bytes admissionTicket)
    {
        {
            std::lock_guard guard(lock);
            if (admitted) return;
            admitted = true;
            ticket = std::move(admissionTicket);
        }
        ready.notify_one();
        written.notify_all();
    }

    // Writes what is already queued, then ends the connection; later frames are dropped.
    void finish()
    {
        {
            std::lock_guard guard(lock);
            finishing = true;
        }
        ready.notify_one();
    }

    void shutdownNow()
    {
        {
            std::lock_guard guard(lock);
            broken = true;
            queue.clear();
        }
        ready.notify_one();
        written.notify_all();
        ::shutdown(fd, SHUT_RDWR);
    }

    void writeLoop()
    {
        {
            std::unique_lock guard(lock);
            ready.wait(guard, [this] { return broken || admitted || (finishing && queue.empty()); });
            if (broken) return;
        }
        if (!admitted) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        auto first = Frame(Kind::ticket, TermProtocol::noSession, ticket).encoded();
        if (!first || !writeAll(*first)) {
            shutdownNow();
            return;
        }
        while (true) {
            Bytes bytes;
            {
                std::unique_lock guard(lock);
                ready.wait(guard, [this] { return broken || finishing || !queue.empty(); });
                if (broken) return;
                if (queue.empty()) {
                    guard.unlock();
                    ::shutdown(fd, SHUT_RDWR);
                    return;
                }
                bytes = std::move(queue.front());
                queue.pop_front();
                writing = true;
            }
            const bool whole = writeAll(bytes);
            {
                std::lock_guard guard(lock);
                writing = false;
                if (whole) ++done;
            }
            if (!whole) {
                // A frame cut short would leave the daemon reading garbage: end the connection instead,
                // and let the read side report it.
                shutdownNow();
                return;
            }
            written.notify_all();
        }
    }

private:
    bool writeAll(const Bytes& bytes)
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            ssize_t result = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            if (result > 0) {
                written += static_cast<std::size_t>(result);
            } else if (result < 0 && errno == EINTR) {
                continue;
            } else {
                return false;
            }
        }
        return true;
    }

    std::mutex lock;
    std::condition_variable ready;
    std::condition_variable written;
    std::deque<Bytes> queue;
    // Frames accepted into the queue and frames written whole, in order: every frame up to `done` is out.
    std::uint64_t queued = 0;
    std::uint64_t done = 0;
    bool finishing = false;
    bool broken = false;
    bool writing = false;
    bool admitted = false;
    Bytes ticket;
};

namespace {

// Waits until the helper speaks on its ready pipe: a byte once it listens, the end of the pipe when it
// exited, perhaps because another helper serves. Either way the socket is worth trying; false when the
// time ran out.
bool helperAnswered(int ready, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int result = 0;
    do {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{ready, POLLIN, 0};
        result = ::poll(&watch, 1, static_cast<int>(left.count()));
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

} // namespace

TermClient& TermClient::shared()
{
    static auto* client = new std::shared_ptr<TermClient>(make(MainQueue::main(), Options{}));
    return **client;
}

std::shared_ptr<TermClient> TermClient::make(std::shared_ptr<MainQueue> main, Options options)
{
    return std::shared_ptr<TermClient>(new TermClient(std::move(main), std::move(options)));
}

TermClient::TermClient(std::shared_ptr<MainQueue> main, Options options)
    : main_(std::move(main)), options_(std::move(options))
{}

TermClient::~TermClient()
{
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(lock_);
        connection.swap(connection_);
    }
    if (connection) connection->shutdownNow();
}

std::string TermClient::supportFolder()
{
    std::string folder = UserFolders::current().supportFolder();
    // Failure is ignored: connecting then fails by itself.
    g_mkdir_with_parents(folder.c_str(), 0700);
    return folder;
}

std::string TermClient::socketPath() { return supportFolder() + "/" + TermProtocol::socketName(); }

std::string TermClient::helperPath()
{
    char exe[PATH_MAX];
    if (!realpath("/proc/self/exe", exe)) return {};
    return (AppLocation::prefixOf(exe) / AppLocation::helperFolder / "corvalune-termd").string();
}

std::string TermClient::resolvedSocketPath() const
{
    if (!options_.socketPath.empty()) return options_.socketPath;
    return socketPath();
}

std::string TermClient::resolvedHelperPath() const
{
    if (!options_.helperPath.empty()) return options_.helperPath;
    return helperPath();
}

bool TermClient::isConnected() const
{
    std::lock_guard guard(lock_);
    return connection_ != nullptr;
}

int TermClient::fd() const
{
    std::lock_guard guard(lock_);
    return connection_ ? connection_->fd : -1;
}

std::optional<int> TermClient::open(const std::string& path) const
{
    if (path.size() > maxPathLength) return std::nullopt;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    CheckWindow::open();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        CheckWindow::close();
        ::close(fd);
        return std::nullopt;
    }
    // Keystrokes and the app's environment go over this socket: only a daemon of our own user may have them.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
        CheckWindow::close();
        ::close(fd);
        return std::nullopt;
    }
    CheckWindow::limit();
    return fd;
}

bool TermClient::launchHelper(const std::string& socket, int* readyFd) const
{
    std::string executable = resolvedHelperPath();
    struct stat info {};
    if (executable.empty() || stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(executable.c_str(), X_OK) != 0) {
        Log::error("Terminal: helper missing from the bundle");
        return false;
    }

    // Its own session: the helper outlives the app and takes none of the app's signals or terminal. Its
    // descriptor 3 is the write end of `ready`: one byte comes once it listens, the end of the pipe if it
    // exits first.
    SpawnRequest request{executable, {executable, "--socket", socket}};
    request.descriptors = {SpawnRequest::nullDevice, SpawnRequest::nullDevice, SpawnRequest::nullDevice};
    int ready[2] = {-1, -1};
    if (readyFd && pipe2(ready, O_CLOEXEC) == 0) {
        request.descriptors.push_back(ready[1]);
        request.arguments.insert(request.arguments.end(), {"--ready-fd", "3"});
    }
    request.group = SpawnRequest::Group::ownSession;
    Spawned spawned = Spawn::start(request);
    if (ready[1] >= 0) ::close(ready[1]);
    if (readyFd) *readyFd = ready[0];
    if (spawned.pid < 0) {
        if (ready[0] >= 0) ::close(ready[0]);
        if (readyFd) *readyFd = -1;
        Log::errorf("Terminal: could not start the helper (%d)", spawned.failure());
        return false;
    }
    // The daemon outlives us and is never waited on by the app; this thread only reaps it should it end
    // first, so it leaves no zombie behind.
    std::thread([pid = spawned.pid] { Spawn::reap(pid, nullptr); }).detach();
    return true;
}

// One launch of the helper and the callers waiting for it to listen.
struct TermClient::Start {
    // Under the client's lock.
    std::vector<ConnectDone> waiting;
    bool ended = false;
    bool connected = false;
};

bool TermClient::isStarting() const
{
    std::lock_guard guard(lock_);
    return starting_ != nullptr;
}

TermClient::Connecting TermClient::begin(bool start, ConnectDone done, std::shared_ptr<Start>* joined)
{
    std::lock_guard connecting(connecting_);
    {
        // Both at once: the start's thread connects before it lets go of the start.
        std::lock_guard guard(lock_);
        if (connection_) return Connecting::connected;
        if (starting_) {
            if (done) starting_->waiting.push_back(std::move(done));
            if (joined) *joined = starting_;
            return Connecting::pending;
        }
    }
    std::string path = resolvedSocketPath();
    if (auto fd = open(path)) {
        attach(*fd);
        return Connecting::connected;
    }
    if (!start) return Connecting::failed;
    auto launch = std::make_shared<Start>();
    if (done) launch->waiting.push_back(std::move(done));
    {
        std::lock_guard guard(lock_);
        starting_ = launch;
    }
    if (joined) *joined = launch;
    std::thread(runStart, weak_from_this(), launch, std::move(path)).detach();
    return Connecting::pending;
}

bool TermClient::connect(bool start)
{
    std::shared_ptr<Start> launch;
    switch (begin(start, nullptr, &launch)) {
    case Connecting::connected: return true;
    case Connecting::failed: return false;
    case Connecting::pending: break;
    }
    std::unique_lock guard(lock_);
    startEnded_.wait(guard, [&] { return launch->ended; });
    return launch->connected;
}

TermClient::Connecting TermClient::connectAsync(bool start, ConnectDone done)
{
    return begin(start, std::move(done), nullptr);
}

// The client is held only while it launches and while it connects, never across the wait.
void TermClient::runStart(std::weak_ptr<TermClient> weak, std::shared_ptr<Start> start, std::string path)
{
    int ready = -1;
    bool launched = false;
    Options options;
    if (auto self = weak.lock()) {
        launched = self->launchHelper(path, &ready);
        options = self->options_;
    }
    std::optional<int> fd;
    auto tryOpen = [&] {
        if (auto self = weak.lock()) fd = self->open(path);
    };
    // Without the helper's word (no pipe) the socket is tried at intervals, until the same deadline.
    if (launched && ready >= 0) {
        if (helperAnswered(ready, options.attempts * options.attemptDelay)) tryOpen();
    } else if (launched) {
        for (int attempt = 0; attempt < options.attempts && !fd; ++attempt) {
            std::this_thread::sleep_for(options.attemptDelay);
            tryOpen();
        }
    }
    if (ready >= 0) ::close(ready);
    auto self = weak.lock();
    if (!self) {
        if (fd) ::close(*fd);
        return;
    }
    if (fd) {
        self->attach(*fd);
        Log::info("Terminal: helper started");
    } else if (launched) {
        Log::error("Terminal: the helper did not start listening");
    }
    self->endStart(start, fd.has_value());
}

void TermClient::endStart(const std::shared_ptr<Start>& start, bool connected)
{
    std::vector<ConnectDone> waiting;
    {
        std::lock_guard guard(lock_);
        start->ended = true;
        start->connected = connected;
        waiting.swap(start->waiting);
        if (starting_ == start) starting_.reset();
    }
    startEnded_.notify_all();
    if (waiting.empty()) return;
    // After the connection's own report, which attach() posted first.
    main_->post([waiting = std::move(waiting), connected] {
        for (const auto& done : waiting) done(connected);
    });
}

void TermClient::attach(int fd)
{
    auto connection = std::make_shared<Connection>(fd);
    // `hello` is queued before anybody else can reach the connection, so it always follows the ticket.
    auto hello = Frame(Kind::hello, TermProtocol::noSession, TermProtocol::encode(TermProtocol::Hello{}));
    if (auto bytes = hello.encoded()) connection->enqueue(std::move(*bytes));
    {
        std::lock_guard guard(lock_);
        connection_ = connection;
        lastSent_ = connection;
    }
    std::weak_ptr<TermClient> weak = weak_from_this();
    std::thread([connection] { connection->writeLoop(); }).detach();
    std::thread([weak, connection] { readLoop(weak, connection); }).detach();
    main_->post([weak] {
        if (auto self = weak.lock()) self->publishConnect();
    });
}

// The client is looked up again for every batch, so a read thread never keeps it alive.
void TermClient::readLoop(std::weak_ptr<TermClient> weak, std::shared_ptr<Connection> connection)
{
    TermProtocol::FrameReader reader;
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        ssize_t count = ::read(connection->fd, buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // The daemon has answered or let go: its check is over.
        CheckWindow::close();
        auto self = weak.lock();
        if (!self) return;
        if (count <= 0) {
            self->lostConnection(connection);
            return;
        }
        reader.append(buffer.data(), static_cast<std::size_t>(count));
        while (auto frame = reader.next()) {
            if (frame->kind == Kind::admitted) {
                connection->markAdmitted(std::move(frame->payload));
                continue;
            }
            self->deliver(std::move(*frame));
        }
        if (reader.failed()) {
            self->lostConnection(connection);
            return;
        }
    }
}

void TermClient::deliver(Frame frame)
{
    if (frame.kind == Kind::output) {
        OutputSink sink;
        {
            std::lock_guard guard(lock_);
            auto it = sinks_.find(frame.session);
            if (it != sinks_.end()) sink = it->second;
        }
        if (sink) sink(ByteView(frame.payload));
        return;
    }
    std::weak_ptr<TermClient> weak = weak_from_this();
    main_->post([weak, frame = std::move(frame)] {
        if (auto self = weak.lock()) self->publishFrame(frame);
    });
}

void TermClient::lostConnection(const std::shared_ptr<Connection>& connection)
{
    {
        std::lock_guard guard(lock_);
        // An older connection that was already replaced or disconnected ends quietly.
        if (connection_ != connection) {
            connection->shutdownNow();
            return;
        }
        connection_.reset();
    }
    connection->shutdownNow();
    Log::info("Terminal: helper connection closed");
    std::weak_ptr<TermClient> weak = weak_from_this();
    main_->post([weak] {
        if (auto self = weak.lock()) self->publishDisconnect();
    });
}

void TermClient::send(const Frame& frame)
{
    auto bytes = frame.encoded();
    if (!bytes) {
        Log::errorf("Terminal: %s frame for %s is over the frame limit (%zu bytes); not sent",
                    std::string(TermProtocol::kindName(frame.kind)).c_str(), frame.session.string().c_str(),
                    frame.payload.size());
        return;
    }
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(lock_);
        connection = connection_;
        lastSent_ = connection;
    }
    if (connection) connection->enqueue(std::move(*bytes));
}

bool TermClient::flush(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::shared_ptr<Connection> connection;
    {
        // The connection the frames went to, even if it has broken since: the daemon may hang up as soon
        // as it has read the last of them.
        std::lock_guard guard(lock_);
        connection = lastSent_;
    }
    return connection && connection->waitWritten(deadline);
}

void TermClient::disconnect()
{
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(lock_);
        connection.swap(connection_);
        lastSent_.reset();
    }
    if (connection) connection->finish();
}

void TermClient::setSink(const Uuid& session, OutputSink sink)
{
    std::lock_guard guard(lock_);
    sinks_[session] = std::move(sink);
}

void TermClient::removeSink(const Uuid& session)
{
    std::lock_guard guard(lock_);
    sinks_.erase(session);
}

} // namespace corvalune::app
