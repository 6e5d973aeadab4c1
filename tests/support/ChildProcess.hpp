#pragma once
// A child process for GUI tests: started with a given environment, its standard output and error
// collected as lines, its standard input a pipe that the test may close. Ended by its process id only.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::test {

class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& environment)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> envStrings;
        for (const auto& [key, value] : environment) envStrings.push_back(key + "=" + value);
        std::vector<char*> args, env;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : envStrings) env.push_back(e.data());
        env.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
    }
    ~ChildProcess()
    {
        closeInput();
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (stdout_ >= 0) ::close(stdout_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // Writes text to the process's standard input; false when it could not be written whole.
    bool write(const std::string& text)
    {
        std::size_t done = 0;
        while (stdin_ >= 0 && done < text.size()) {
            ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return done == text.size();
    }

    void closeInput()
    {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    void signal(int number)
    {
        if (pid_ > 0 && !exitStatus_) ::kill(pid_, number);
    }

    // Reads output until text appears (true), the process ends or the limit passes (false).
    bool waitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!pump(100) && exited()) {
                pump(0);
                return output_.find(text) != std::string::npos;
            }
        }
        return true;
    }

    // Reads output until text has appeared count times (bounded).
    bool waitForCount(const std::string& text, int count, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (occurrences(text) < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!pump(100) && exited()) {
                pump(0);
                return occurrences(text) >= count;
            }
        }
        return true;
    }

    int occurrences(const std::string& text) const
    {
        int n = 0;
        for (auto at = output_.find(text); at != std::string::npos; at = output_.find(text, at + text.size())) ++n;
        return n;
    }

    // Waits for the exit (bounded); the exit code, or -signal, or none when still running.
    std::optional<int> waitExit(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exited()) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            pump(100);
        }
        pump(0);
        return exitStatus_;
    }

    bool running() { return !exited(); }

    // Reads whatever output is available within timeoutMs; false when nothing came.
    bool pump(int timeoutMs)
    {
        if (stdout_ < 0) return false;
        pollfd fd{stdout_, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        bool any = false;
        for (;;) {
            ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(n));
            any = true;
        }
        return any;
    }

private:
    bool exited()
    {
        if (exitStatus_) return true;
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return true;
        }
        return false;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string output_;
    std::optional<int> exitStatus_;
};

} // namespace corvalune::test
