/*
 * Runs a staged daemon in a temporary folder of its own and talks to it in frames through a
 * separate client program. TermdProcess owns the folder and at most one child; launch starts it,
 * and the log file, which grows over several runs, is how the other methods learn what the daemon
 * has done. FrameClient starts the client program with one end of a socket pair as descriptor 3
 * and, once that program reports success, uses the other end as its connection. Bytes then pass
 * from fill to the frame reader, to next, and on to the waiting methods, which set aside frames
 * they were not looking for.
 */
#include "TermdFixture.hpp"

#ifndef CORVALUNE_FIXTURE_STANDALONE
#include <gtest/gtest.h>
#endif

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvalune::test {

namespace fs = std::filesystem;
using TermProtocol::Frame;
using TermProtocol::Kind;

namespace {

// Builds the null-terminated array that exec and spawn expect. The pointers lead into the strings
// themselves, so `texts` must stay alive and unchanged for as long as the array is in use.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// The sanitizer settings the tests run with reach the daemon too.
void passThrough(std::vector<std::string>& environment, const char* name)
{
    // The child's environment is built from nothing, so a variable reaches it only when added by
    // name. One that is not set adds no entry, rather than an empty one.
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
}

// A file that does not exist reads as empty text, so the log can be searched before the first
// launch has created it.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Without CORVALUNE_STAGE the path is relative, and so is looked up from the test's working
// directory.
fs::path stagedDaemon()
{
    const char* stage = std::getenv("CORVALUNE_STAGE");
    return fs::path(stage ? stage : "") / "libexec/corvalune-terminal/corvalune-termd";
}

} // namespace

Uuid newSession() { return Uuid::random(); }

// Puts a test client at `to`: a plain copy without an identifier, or one the sign tool writes with
// that identifier. An existing file is replaced by the plain copy. False means the copy failed, or
// the tool did not start, was killed by a signal or exited with anything but 0.
bool stageClientCopy(const fs::path& to, const std::optional<std::string>& identifier)
{
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (!identifier) {
        fs::copy_file(CORVALUNE_UNSIGNED_TEST_CLIENT, to, fs::copy_options::overwrite_existing, error);
        return !error;
    }
    // The arguments go straight to the tool without a shell, so a path with spaces needs no
    // quoting.
    std::vector<std::string> args{CORVALUNE_SIGN_TOOL, "--identifier", *identifier,
                                  "--output",          to.string(),    CORVALUNE_UNSIGNED_TEST_CLIENT};
    auto argv = pointers(args);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// MARK: the daemon process

TermdProcess::TermdProcess()
{
    // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real folder
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "termd-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    logPath_ = root_ / "termd.log";
    fs::create_directories(home());
    fs::create_directories(daemonPath().parent_path());
    fs::create_directories(clientPath().parent_path());
    // Copies, not links, so a test can change or replace the programs in its own tree without
    // touching the staged ones. A missing program throws here and the test does not get a fixture.
    fs::copy_file(stagedDaemon(), daemonPath());
    fs::copy_file(CORVALUNE_SIGNED_TEST_CLIENT, clientPath());
    fs::permissions(clientPath(), fs::perms::owner_all, fs::perm_options::add);
}

TermdProcess::~TermdProcess()
{
    // The daemon has to be gone before its tree is removed, or it could still write into it.
    kill();
#ifndef CORVALUNE_FIXTURE_STANDALONE
    // After a failure the whole tree stays, not just the log, so its state can be examined.
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "daemon log kept: %s\n", logPath_.c_str());
        return;
    }
#endif
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::vector<std::string> TermdProcess::shellEnvironment() const
{
    return {"HOME=" + home().string(), "PATH=/usr/bin:/bin", "TERM=dumb", "LANG=C.UTF-8", "PS1=$ "};
}

// Starts the daemon and returns without waiting for it to be ready; start and runToExit add the
// waiting. A daemon still running from an earlier call is killed first, and its exit code is
// forgotten so that waitForExit cannot report it for the new run.
void TermdProcess::launch(const std::vector<std::string>& arguments)
{
    kill();
    exitCode_.reset();
    // With a wrapper, its program becomes argv[0] and the daemon's path is merely one of its
    // arguments. Without one, the daemon itself is argv[0].
    std::vector<std::string> args = wrapper;
    args.push_back(daemonPath().string());
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment{"HOME=" + home().string(),
                                         "PATH=/usr/bin:/bin",
                                         "CORVALUNE_VERBOSE=1",
                                         "XDG_DATA_HOME=" + (home() / ".local/share").string(),
                                         "XDG_CONFIG_HOME=" + (home() / ".config").string(),
                                         "XDG_RUNTIME_DIR=" + (root_ / "run").string()};
    passThrough(environment, "ASAN_OPTIONS");
    passThrough(environment, "UBSAN_OPTIONS");
    environment.insert(environment.end(), daemonEnvironment.begin(), daemonEnvironment.end());
    // From here on `args` and `environment` must not change: another push_back could move the
    // strings the arrays point to.
    auto argv = pointers(args);
    auto envp = pointers(environment);

    if (user) {
        // Spawning cannot change the user: fork, and only async-signal-safe calls until exec.
        std::error_code ignored;
        // The tree was made by the test's user, so it is handed to the daemon's user first. lchown
        // changes a link itself, not what it points to. The iterator does not yield the root,
        // hence the separate call after the loop.
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
            lchown(entry.path().c_str(), user->first, user->second);
        lchown(root_.c_str(), user->first, user->second);
        // Opened while still the test's user. Close-on-exec applies to these descriptors but not
        // to the copies dup2 makes, so the daemon keeps just 0, 1 and 2.
        int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const char* folder = root_.c_str();
        const uid_t uid = user->first;
        const gid_t gid = user->second;
        pid_ = fork();
        if (pid_ == 0) {
            // The order matters: once setuid has given up root, setgroups and setgid would be
            // refused. A failed step exits with 126, a failed exec below with 127, so the two can
            // be told apart.
            if (dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(log, 2) < 0 || chdir(folder) != 0 ||
                setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(126);
            execvpe(argv[0], argv.data(), envp.data());
            static constexpr char reason[] = "the test could not run the daemon as its user: is every folder "
                                             "above its own searchable by that user?\n";
            // Descriptor 2 is the log by now, so the reason shows up in log().
            [[maybe_unused]] ssize_t ignored = ::write(2, reason, sizeof reason - 1);
            _exit(127);
        }
        if (log >= 0) ::close(log);
        if (null >= 0) ::close(null);
        ++runs_;
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Appending keeps the lines of earlier runs, which is why start and stepClock compare counts
    // instead of looking for a line.
    posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
    int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The pid is unspecified after a failed spawn; -1 makes running and kill treat it as no child.
    if (error != 0) pid_ = -1;
    ++runs_;
}

// Ready means one more log line with "listening" than before the launch. On a second start
// `before` may be 1 from the first run, and the wait ends when the count reaches 2. Returns false
// early if the daemon exits; after a timeout it is left running.
bool TermdProcess::start(Millis timeout)
{
    int before = countLog("listening");
    launch({"--socket", socketPath().string()});
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (countLog("listening") > before) return true;
        if (!running()) return false;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Gives -1 both when the time runs out and when the process could not be spawned. After a timeout
// the process lives on until the next launch, kill or the destructor.
int TermdProcess::runToExit(const std::vector<std::string>& arguments, Millis timeout)
{
    launch(arguments);
    auto code = waitForExit(timeout);
    return code.value_or(-1);
}

// Also collects the exit status of a child that has ended. It then forgets the pid, since the
// system may give that number to another process.
bool TermdProcess::running()
{
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == 0) return true;
    if (got == pid_) {
        // A death by signal is reported the way a shell does: SIGKILL, number 9, becomes 137.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_ = -1;
    return false;
}

// Empty on a timeout, but also when nothing was started or kill ended the process, because kill
// records no exit code. If running has already collected the child, its stored code comes back at
// once.
std::optional<int> TermdProcess::waitForExit(Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return exitCode_;
}

void TermdProcess::kill()
{
    // More than a shortcut: to the system call, -1 stands for every process the test may signal
    // and 0 for its own group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    // SIGKILL cannot be caught, so this wait without a time limit ends. It also leaves no zombie
    // behind.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Sends SIGUSR2 and waits until the log shows another line saying the clock moved. The count is
// taken before the signal, so a daemon that answers at once is not missed.
bool TermdProcess::stepClock(Millis timeout)
{
    const std::string moved = "test clock moved on";
    const int before = countLog(moved);
    if (!running() || ::kill(pid_, SIGUSR2) != 0) return false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (countLog(moved) == before) {
        if (!running() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string TermdProcess::log() const { return readAll(logPath_); }

// Counts lines, not occurrences: a line holding the text twice adds 1. The file is read afresh on
// each call.
int TermdProcess::countLog(const std::string& text) const
{
    std::istringstream lines(log());
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

// Unlike start, this accepts a line left by an earlier run. The log is looked at once even with a
// timeout of zero.
bool TermdProcess::waitForLog(const std::string& text, Millis timeout) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// MARK: a client

FrameClient::FrameClient(const fs::path& program, const fs::path& socket, const std::optional<ClientUser>& user,
                         const ClientLaunch& launch)
{
    int pair[2];
    // Both ends close on exec, so the client program inherits its end only as descriptor 3.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    channel_ = pair[0];
    std::vector<std::string> args = launch.wrapper;
    args.push_back(program.string());
    args.push_back(socket.string());
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    passThrough(environment, "ASAN_OPTIONS");
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    auto argv = pointers(args);
    auto envp = pointers(environment);
    int error = 0;
    if (user) {
        // Spawning cannot change the user: fork, and only async-signal-safe calls until exec. The program
        // is opened here, so the other user needs no right on the folders above it (often /tmp's is 0700).
        const char* directory = user->directory.c_str();
        int executable = ::open(argv[0], O_RDONLY | O_CLOEXEC);
        relay_ = fork();
        if (relay_ == 0) {
            // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so
            // in that case the flag is cleared by hand.
            if (pair[1] == 3) {
                fcntl(3, F_SETFD, 0);
            } else {
                dup2(pair[1], 3);
            }
            if (chdir(directory) != 0 || setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 ||
                setuid(user->uid) != 0) {
                _exit(126);
            }
            fexecve(executable, argv.data(), envp.data());
            _exit(127);
        }
        // errno is saved before the close calls below can overwrite it.
        if (relay_ < 0) error = errno;
        if (executable >= 0) ::close(executable);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        error = posix_spawn(&relay_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(pair[1]);
    if (error != 0) {
        relay_ = -1;
        return;
    }
    // The program relays: the test speaks to the daemon over the other end of the pair.
    char status = 1;
    // Blocks until the program sends its one status byte, 0 for success. If it exits first, recv
    // returns 0, because the test has closed its own copy of the program's end. In either failure
    // fd_ stays -1, so sending and reading return false, and close releases channel_.
    if (::recv(channel_, &status, 1, 0) != 1 || status != 0) return;
    fd_ = channel_;
    channel_ = -1;
}

FrameClient::~FrameClient() { close(); }

// The sockets are closed before the wait, so the program can see the end of its stream; waiting
// first could block for good. Every handle is reset to -1, which makes a second call, such as the
// destructor's, harmless.
void FrameClient::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (channel_ >= 0) ::close(channel_);
    channel_ = -1;
    if (relay_ > 0) {
        int status;
        waitpid(relay_, &status, 0);
    }
    relay_ = -1;
}

// Goes on after partial sends until the last byte is out. A full socket is polled for up to 100 ms
// at a time, with no limit overall. MSG_NOSIGNAL turns a closed peer into false instead of a
// SIGPIPE that would end the test.
bool sendAll(int fd, ByteView bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd watch{fd, POLLOUT, 0};
            poll(&watch, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

bool FrameClient::sendRaw(ByteView bytes) { return fd_ >= 0 && sendAll(fd_, bytes); }

bool FrameClient::send(const Frame& frame)
{
    auto bytes = frame.encoded();
    return bytes && sendRaw(*bytes);
}

// Does a single read of up to 1 MiB into the frame reader. False can mean a timeout, an
// interrupted call or the end of the connection; ended_ is set just for the end or a real error,
// and stays set.
bool FrameClient::fill(Millis timeout)
{
    if (fd_ < 0 || ended_) return false;
    pollfd watch{fd_, POLLIN, 0};
    int ready = poll(&watch, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) return false;
    buffer_.resize(1 << 20);
    ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n > 0) {
        reader_.append(buffer_.data(), static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) ended_ = true;
    return false;
}

// Frames already received come first, even with no time left or after the connection has ended, so
// what the daemon sent before closing is still delivered. The result of fill is not needed, since
// the loop checks the reader, the time and ended_ again.
std::optional<Frame> FrameClient::next(Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto frame = reader_.next()) return frame;
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ended_) return std::nullopt;
        fill(left);
    }
}

void FrameClient::noteOutput(const Frame& frame)
{
    if (frame.kind == Kind::output) outputOf(frame.session) += frame.payloadText();
}

// A session not seen before gets an empty entry, so asking for its text is valid before any output
// has come.
std::string& FrameClient::outputOf(const Uuid& session)
{
    for (auto& [id, text] : outputs_) {
        if (id == session) return text;
    }
    outputs_.emplace_back(session, std::string());
    return outputs_.back().second;
}

// Returns the first matching frame. Those before it go to `skipped`, in order, and their output is
// added to the session's text. The matching frame itself is not, so output taken this way is
// missing from what waitForOutput searches.
std::optional<Frame> FrameClient::waitFor(const std::function<bool(const Frame&)>& match, Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the time left is negative; it is raised to 0 so that next still hands
        // out frames already buffered.
        auto frame = next(std::max(left, Millis(0)));
        if (!frame) return std::nullopt;
        if (match(*frame)) return frame;
        noteOutput(*frame);
        skipped.push_back(std::move(*frame));
    }
}

std::optional<Frame> FrameClient::waitFor(Kind kind, Millis timeout)
{
    return waitFor([kind](const Frame& f) { return f.kind == kind; }, timeout);
}

std::optional<Frame> FrameClient::waitFor(Kind kind, const Uuid& session, Millis timeout)
{
    return waitFor([kind, session](const Frame& f) { return f.kind == kind && f.session == session; }, timeout);
}

// Searches the session's whole text so far, so it succeeds at once if the text came earlier, and
// finds it when split over frames, as "hel" and then "lo". Output frames of this session are
// joined to the text and not kept in `skipped`.
bool FrameClient::waitForOutput(const Uuid& session, const std::string& text, Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (outputOf(session).find(text) != std::string::npos) return true;
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        auto frame = next(left);
        if (!frame) return false;
        if (frame->kind == Kind::output && frame->session == session) {
            noteOutput(*frame);
        } else {
            skipped.push_back(std::move(*frame));
        }
    }
}

bool FrameClient::waitForClose(Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_) {
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Buffered frames are moved out before reading more, so complete frames sent ahead of the
        // close end up in `skipped`.
        if (auto frame = reader_.next()) {
            skipped.push_back(std::move(*frame));
            continue;
        }
        fill(left);
    }
    return true;
}

// True when no frame came, which includes a connection that ended in the meantime. A frame that
// did come is kept in `skipped`.
bool FrameClient::silentFor(Millis quiet)
{
    if (auto frame = next(quiet)) {
        skipped.push_back(std::move(*frame));
        return false;
    }
    return true;
}

std::optional<TermProtocol::Welcome> FrameClient::hello()
{
    if (!send(TermProtocol::makeFrame(Kind::hello, TermProtocol::noSession, TermProtocol::Hello{})))
        return std::nullopt;
    auto frame = waitFor(Kind::welcome);
    if (!frame) return std::nullopt;
    return TermProtocol::decode<TermProtocol::Welcome>(frame->payload);
}

// Asks for a session running `executable` in the daemon's home folder and waits for the sizeOwner
// frame of that session as the sign that it exists. Frames arriving earlier are handled as waitFor
// does.
bool FrameClient::create(const Uuid& session, const TermdProcess& daemon, int cols, int rows,
                         const std::string& executable, const std::vector<std::string>& extraEnvironment)
{
    TermProtocol::CreateRequest request;
    request.executable = executable;
    // The bare file name, so "/bin/cat" is started as "cat".
    request.argv0 = fs::path(executable).filename().string();
    request.environment = daemon.shellEnvironment();
    request.environment.insert(request.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    request.directory = daemon.home().string();
    request.size = {cols, rows};
    if (!send(Kind::create, session, request)) return false;
    return waitFor(Kind::sizeOwner, session).has_value();
}

// True means the bytes were handed to the socket, not that the shell has read them; waitForOutput
// can confirm the effect. No newline is added, so a command needs its own.
bool FrameClient::typeText(const Uuid& session, const std::string& text)
{
    return send(Frame(Kind::input, session, TermProtocol::bytesOf(text)));
}

} // namespace corvalune::test
