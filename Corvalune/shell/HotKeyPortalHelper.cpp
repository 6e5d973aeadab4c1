// The app's side of the hot key helper (corvalune-hotkey): starts it with a pipe on each of its standard
// input and output, reads its lines on the main loop, and ends it by closing its input.

#include "Corvalune/shell/HotKeyPortal.hpp"

#include "platform/Log.hpp"
#include "platform/Spawn.hpp"

#include <glib-unix.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvalune::app {
namespace {

// Main loop only, apart from the thread that reaps the helper. The open pipe to the helper is what
// keeps it running; nothing is written to it.
class HelperPortal final : public HotKeyPortal {
public:
    explicit HelperPortal(std::string program) : program_(std::move(program)) {}

    ~HelperPortal() override
    {
        *alive_ = false;
        if (watch_) g_source_remove(watch_);
        // The helper closes its portal session and exits when its input ends.
        if (toHelper_ >= 0) ::close(toHelper_);
        if (fromHelper_ >= 0) ::close(fromHelper_);
        // Waiting for the helper's exit happens on a thread of its own, so destroying this object
        // does not hold up the main loop. The thread takes a copy of the pid and touches nothing
        // else of the object.
        if (pid_ > 0) std::thread([pid = pid_] { Spawn::reap(pid, nullptr); }).detach();
    }

    void start(std::function<void()> onToggle, Report report) override
    {
        onToggle_ = std::move(onToggle);
        report_ = std::move(report);
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        // The report runs inside start() here, as it does for the other failures to start.
        if (program_.empty() || ::access(program_.c_str(), X_OK) != 0) {
            finish(Outcome::unavailable, "the hot key helper is missing (" + program_ + ")");
            return;
        }
        // Close-on-exec keeps these ends out of other programs the app starts. A copy of input[1]
        // held by one of them would keep the helper's input open after the destructor closes ours.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            const int error = errno;
            for (int fd : {input[0], input[1]})
                if (fd >= 0) ::close(fd);
            finish(Outcome::failed, std::string("could not start the hot key helper: ") + std::strerror(error));
            return;
        }
        SpawnRequest request{program_, {program_}};
        request.descriptors = {input[0], output[1], STDERR_FILENO};
        // Our copies of the helper's two ends are closed right after: while we held output[1],
        // reading would not reach the end when the helper exits.
        const Spawned spawned = Spawn::start(request);
        ::close(input[0]);
        ::close(output[1]);
        if (spawned.pid < 0 || spawned.failure() != 0) {
            ::close(input[1]);
            ::close(output[0]);
            finish(Outcome::failed,
                   std::string("could not start the hot key helper: ") + std::strerror(spawned.failure()));
            return;
        }
        pid_ = spawned.pid;
        toHelper_ = input[1];
        fromHelper_ = output[0];
        // readable() reads until nothing is left, and on a blocking pipe that last read would
        // stall the main loop.
        fcntl(fromHelper_, F_SETFL, fcntl(fromHelper_, F_GETFL) | O_NONBLOCK);
        watch_ = g_unix_fd_add(fromHelper_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &HelperPortal::readable, this);
    }

private:
    void finish(Outcome outcome, const std::string& detail)
    {
        if (!report_) return;
        Report once = std::move(report_);
        report_ = nullptr;
        once(outcome, detail);
    }

    static gboolean readable(int fd, GIOCondition, gpointer data)
    {
        auto* self = static_cast<HelperPortal*>(data);
        // A report or a toggle may end this object; nothing of it is touched after that.
        const std::shared_ptr<bool> alive = self->alive_;
        char chunk[512];
        ssize_t n = 0;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
            self->buffer_.append(chunk, static_cast<std::size_t>(n));
            std::size_t end = 0;
            // A read may end in the middle of a line: "bound Ctrl+Sp" stays in buffer_ until "ace"
            // and the line break arrive. One read may also hold several lines.
            while ((end = self->buffer_.find('\n')) != std::string::npos) {
                const std::string line = self->buffer_.substr(0, end);
                self->buffer_.erase(0, end + 1);
                self->handle(line);
                // The destructor has already removed the source and closed fd, so neither self nor
                // fd may be used again.
                if (!*alive) return G_SOURCE_CONTINUE;
            }
        }
        // Nothing more for now; the source fires again when there is. End of file (0) or another
        // error means the helper is done.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        self->ended();
        return G_SOURCE_REMOVE;
    }

    void handle(const std::string& line)
    {
        const auto message = parse(line);
        if (!message) {
            Log::debug("Hotkey: the helper said " + line);
        } else if (message->activated) {
            if (onToggle_) onToggle_();
        } else {
            finish(message->outcome, message->detail);
        }
    }

    void ended()
    {
        // Returning G_SOURCE_REMOVE drops the source, so the destructor must not remove it again,
        // also when the report below destroys this object.
        watch_ = 0;
        ::close(fromHelper_);
        fromHelper_ = -1;
        int status = 0;
        std::string how = "it ended";
        if (pid_ > 0 && Spawn::reap(pid_, &status) == pid_) {
            // Already reaped, so the destructor starts no thread for a pid the system may have
            // given to another process.
            pid_ = -1;
            how = "it ended with status " + std::to_string(Spawn::exitStatus(status));
        }
        // A report still held means that no outcome ever came. Once it has been used, the end of
        // the helper can only be logged.
        if (report_) {
            finish(Outcome::failed, "the hot key helper gave no answer (" + how + ")");
        } else {
            Log::error("Hotkey: the hot key helper stopped (" + how +
                       "); the desktop's portal no longer sends Ctrl+Space");
        }
    }

    std::string program_;
    std::function<void()> onToggle_;
    Report report_;
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    guint watch_ = 0;
    std::string buffer_;
    // Shared with readable(), whose copy keeps the flag readable after this object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<HotKeyPortal> HotKeyPortal::throughHelper(std::string program)
{
    return std::make_unique<HelperPortal>(std::move(program));
}

} // namespace corvalune::app
