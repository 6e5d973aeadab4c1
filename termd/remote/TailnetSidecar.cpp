#include "termd/remote/TailnetSidecar.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include "platform/Log.hpp"
#include "platform/Spawn.hpp"
#include "termd/SocketFiles.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvalune::termd {

namespace asio = boost::asio;
using TermProtocol::TailnetStatus;

/*
 * One launched bridge. Its end takes two events, in either order:
 *   - its standard output reaches end of input (`outputEnded`), so its last line has been read;
 *   - its pidfd turns readable and the child is reaped (`reaped`).
 * Only when both have happened is the end handled, and only when it is still the sidecar's process.
 * A stopped child keeps being drained and is reaped the same way; its lines and its end are ignored.
 */
struct TailnetSidecar::Child {
    explicit Child(asio::io_context& context) : output(context), exitWatch(context), terminateTimer(context) {}

    pid_t pid = -1;
    asio::posix::stream_descriptor output;
    asio::posix::stream_descriptor exitWatch; // the pidfd
    asio::steady_timer terminateTimer;
    std::array<char, 4096> chunk{};
    bool outputEnded = false;
    bool reaped = false;

    void signal(int number)
    {
        if (!reaped && exitWatch.is_open())
            ::syscall(SYS_pidfd_send_signal, exitWatch.native_handle(), number, nullptr, 0);
    }

    // Blocks until the child is gone; used only when the sidecar itself goes away.
    void reapNow()
    {
        if (reaped || !exitWatch.is_open()) return;
        siginfo_t info{};
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(exitWatch.native_handle()), &info, WEXITED) <
                   0 &&
               errno == EINTR) {}
        reaped = true;
    }
};

namespace {

TailnetStatus errorStatus(const std::string& text)
{
    TailnetStatus status;
    status.state = "Error";
    status.error = text;
    return status;
}

TailnetStatus startingStatus()
{
    TailnetStatus status;
    status.state = "Starting";
    return status;
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Decodes one UTF-8 scalar at `at`; an invalid byte counts as one scalar that is no letter.
char32_t nextScalar(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t scalar = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(at + static_cast<std::size_t>(i));
        if ((next >> 6) != 0x2) {
            ++at;
            return 0xFFFD;
        }
        scalar = (scalar << 6) | (next & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return scalar;
}

} // namespace

TailnetSidecar::TailnetSidecar(asio::io_context& context, std::string folder, std::function<void()> onChange,
                               std::string program, Delays delays)
    : context_(context), folder_(std::move(folder)), onChange_(std::move(onChange)), program_(std::move(program)),
      delays_(delays), retryTimer_(context)
{}

TailnetSidecar::~TailnetSidecar()
{
    alive_.reset();
    closeInput();
    for (const auto& child : children_) {
        child->signal(SIGKILL);
        child->reapNow();
        boost::system::error_code ignored;
        child->output.close(ignored);
        child->exitWatch.close(ignored);
        child->terminateTimer.cancel();
    }
}

std::string TailnetSidecar::executable()
{
    std::array<char, 4096> path{};
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return "corvalune-tailnet";
    std::string self(path.data(), static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + "corvalune-tailnet";
}

std::string TailnetSidecar::hostname(std::string_view name)
{
    // Lower-case, keep ASCII letters and digits, turn every other scalar into a dash.
    std::string mapped;
    for (std::size_t at = 0; at < name.size();) {
        char32_t scalar = nextScalar(name, at);
        if (scalar == 0x0130) { // capital I with dot lower-cases to "i" and a combining dot
            mapped += "i-";
            continue;
        }
        if (scalar == 0x212A) // the Kelvin sign lower-cases to "k"
            scalar = U'k';
        if (scalar >= U'A' && scalar <= U'Z') scalar = scalar - U'A' + U'a';
        bool keep = (scalar >= U'a' && scalar <= U'z') || (scalar >= U'0' && scalar <= U'9');
        mapped += keep ? static_cast<char>(scalar) : '-';
    }
    // Dashes collapse and none leads or trails.
    std::string joined;
    for (std::size_t at = 0; at < mapped.size();) {
        std::size_t dash = mapped.find('-', at);
        if (dash == std::string::npos) dash = mapped.size();
        if (dash > at) {
            if (!joined.empty()) joined += '-';
            joined += mapped.substr(at, dash - at);
        }
        at = dash + 1;
    }
    return ("corvalune-" + joined).substr(0, 60);
}

void TailnetSidecar::start(const std::string& hostname, std::uint16_t tailnetPort, std::int64_t localPort)
{
    const Launch requested{hostname, tailnetPort, localPort};
    if (running_ == requested && process_ && !process_->reaped) return;
    stop();
    wanted_ = true;
    if (!isExecutableFile(program_)) {
        setStatus(errorStatus(missingProgramText));
        running_ = requested;
        scheduleRetry([this] {
            if (wanted_ && !process_ && running_) start(running_->hostname, running_->tailnetPort, running_->localPort);
        });
        return;
    }
    // Its state (the bridge's keys) goes only into folders of our own, never through a link.
    const std::filesystem::path folder(folder_);
    if (folder.has_parent_path()) makeStoreFolder(folder.parent_path());
    makeStoreFolder(folder);
    launch(requested);
}

void TailnetSidecar::launch(const Launch& values)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        int error = errno;
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            if (fd >= 0) ::close(fd);
        }
        setStatus(errorStatus(std::strerror(error)));
        return;
    }
    std::vector<std::string> args{program_,
                                  "-dir",
                                  folder_,
                                  "-hostname",
                                  values.hostname,
                                  "-port",
                                  std::to_string(values.tailnetPort),
                                  "-target",
                                  "127.0.0.1:" + std::to_string(values.localPort)};
    // The child starts with default signal actions, no blocked signals and only its three descriptors.
    SpawnRequest request{program_, std::move(args)};
    request.descriptors = {in[0], out[1], SpawnRequest::nullDevice};
    Spawned spawned = Spawn::start(request);
    const pid_t pid = spawned.pid;
    const int error = spawned.failure();
    ::close(in[0]);
    ::close(out[1]);
    if (error != 0) {
        ::close(in[1]);
        ::close(out[0]);
        setStatus(errorStatus(std::strerror(error)));
        return;
    }

    auto child = std::make_shared<Child>(context_);
    child->pid = pid;
    child->output.assign(out[0]);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        child->exitWatch.assign(pidfd);
    } else {
        // Without a pidfd the child cannot be watched safely; end it rather than leak it.
        ::kill(pid, SIGKILL);
        Spawn::reap(pid, nullptr);
        ::close(in[1]);
        child->output.close();
        setStatus(errorStatus(std::strerror(errno)));
        return;
    }
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    children_.push_back(child);
    process_ = child;
    input_ = in[1];
    running_ = values;
    buffer_.clear();
    if (!status_ || status_->state == "Error") setStatus(startingStatus());
    Log::info("tailnet: started");
    readOutput(child);
    watchExit(child);
}

void TailnetSidecar::readOutput(const std::shared_ptr<Child>& child)
{
    std::weak_ptr<bool> alive = alive_;
    child->output.async_read_some(asio::buffer(child->chunk),
                                  [this, alive, child](boost::system::error_code error, std::size_t length) {
                                      if (alive.expired()) return;
                                      if (error) {
                                          child->outputEnded = true;
                                          childFinished(child);
                                          return;
                                      }
                                      // A replaced bridge's lines never reach the current status.
                                      if (child == process_) received(std::string_view(child->chunk.data(), length));
                                      readOutput(child);
                                  });
}

void TailnetSidecar::watchExit(const std::shared_ptr<Child>& child)
{
    std::weak_ptr<bool> alive = alive_;
    child->exitWatch.async_wait(
        asio::posix::stream_descriptor::wait_read, [this, alive, child](boost::system::error_code error) {
            if (alive.expired() || error) return;
            siginfo_t info{};
            int result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child->exitWatch.native_handle()),
                                  &info, WEXITED | WNOHANG);
            if (result < 0 && errno == EINTR) {
                watchExit(child);
                return;
            }
            if (result == 0 && info.si_pid == 0) { // readable but not yet waitable
                watchExit(child);
                return;
            }
            child->reaped = true;
            child->terminateTimer.cancel();
            boost::system::error_code ignored;
            child->exitWatch.close(ignored);
            childFinished(child);
        });
}

// Handles a bridge's end once it has exited and its last output has been read.
void TailnetSidecar::childFinished(const std::shared_ptr<Child>& child)
{
    if (!child->outputEnded || !child->reaped) return;
    boost::system::error_code ignored;
    child->output.close(ignored);
    std::erase(children_, child);
    if (child == process_) exited();
}

void TailnetSidecar::received(std::string_view data)
{
    if (data.empty()) return;
    buffer_.append(data);
    for (auto feed = buffer_.find('\n'); feed != std::string::npos; feed = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, feed);
        buffer_.erase(0, feed + 1);
        auto bytes = reinterpret_cast<const std::uint8_t*>(line.data());
        auto decoded = TermProtocol::decode<TailnetStatus>(ByteView(bytes, line.size()));
        if (!decoded) continue;
        if (!status_ || status_->state != decoded->state) Log::infof("tailnet: %s", decoded->state.c_str());
        setStatus(std::move(*decoded));
    }
}

void TailnetSidecar::exited()
{
    process_.reset();
    closeInput();
    setStatus(errorStatus(stoppedText));
    if (wanted_ && running_ && !restartPending_) {
        Launch remembered = *running_;
        running_.reset();
        restartPending_ = true;
        scheduleRetry([this, remembered] {
            restartPending_ = false;
            if (wanted_ && !process_) start(remembered.hostname, remembered.tailnetPort, remembered.localPort);
        });
    }
}

void TailnetSidecar::stop()
{
    wanted_ = false;
    running_.reset();
    cancelRetry();
    if (!process_) return;
    auto child = std::move(process_);
    process_.reset();
    // Closing its input ends the bridge by itself; one that lingers is terminated.
    closeInput();
    if (!child->reaped) {
        std::weak_ptr<bool> alive = alive_;
        child->terminateTimer.expires_after(delays_.terminate);
        child->terminateTimer.async_wait([alive, child](boost::system::error_code error) {
            if (alive.expired() || error) return;
            child->signal(SIGTERM);
        });
    }
    status_.reset();
    Log::info("tailnet: stopped");
}

void TailnetSidecar::signOut()
{
    if (input_ < 0) return;
    static constexpr char line[] = "logout\n";
    // A failure (a full pipe, a bridge that has gone) is ignored: the status lines show the outcome.
    [[maybe_unused]] ssize_t written = ::write(input_, line, sizeof line - 1);
}

void TailnetSidecar::setStatus(TailnetStatus status)
{
    bool changed = !status_ || !(*status_ == status);
    status_ = std::move(status);
    if (changed && onChange_) onChange_();
}

void TailnetSidecar::scheduleRetry(std::function<void()> action)
{
    const std::uint64_t generation = ++retryGeneration_;
    std::weak_ptr<bool> alive = alive_;
    retryTimer_.expires_after(delays_.restart);
    retryTimer_.async_wait([this, alive, generation, action = std::move(action)](boost::system::error_code error) {
        if (alive.expired() || error || generation != retryGeneration_) return;
        action();
    });
}

void TailnetSidecar::cancelRetry()
{
    ++retryGeneration_;
    retryTimer_.cancel();
    restartPending_ = false;
}

void TailnetSidecar::closeInput()
{
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

} // namespace corvalune::termd
