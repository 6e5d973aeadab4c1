/*
 * Runs a tailnet node as a command-line process: it parses the flags, starts the node, sets up
 * forwarding and then reports status until its input ends. Three threads share the work: one runs
 * the io_context, one reads commands, and the calling thread polls the node. DoneSignal links the
 * last two, so the end of input stops the polling and lets run close the node.
 */
#include "tailnet/core/Bridge.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include "tailnet/core/FlagSet.hpp"
#include "tailnet/core/LineReader.hpp"
#include "tailnet/core/Node.hpp"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace corvalune::tailnet {

namespace {

using Clock = std::chrono::steady_clock;

// Loops because write may take only part of the text. An interrupted call is retried; any other
// error drops the rest without telling the caller.
void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string errorLine(const std::string& error)
{
    Status status;
    status.state = "Error";
    status.error = error;
    return status.json() + "\n";
}

// The reader's "done": set once, waited for by the status loop.
class DoneSignal {
public:
    void set()
    {
        {
            // Changing the flag under the lock keeps a waiter from missing the notification
            // between testing done_ and going to sleep.
            std::lock_guard guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
    }

    bool isSet()
    {
        std::lock_guard guard(lock_);
        return done_;
    }

    // True when done was set before `deadline`.
    bool waitUntil(Clock::time_point deadline)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_until(guard, deadline, [this] { return done_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
};

// Polls the node once an interval and writes its line whenever the text changes. Ticks that fall while
// a poll runs are dropped but one, so a slow poll is followed by at most one immediate poll.
void statusLoop(Node& node, DoneSignal& done, int out, Clock::duration interval)
{
    std::string last;
    bool wroteAny = false;
    const auto start = Clock::now();
    auto next = start + interval;
    for (;;) {
        std::string line = node.status().json();
        // wroteAny makes the first poll print its line even if that line is empty and so equal to
        // last.
        if (!wroteAny || line != last) {
            writeAll(out, line + "\n");
            last = std::move(line);
            wroteAny = true;
        }
        const auto now = Clock::now();
        if (now >= next) {
            // The division rounds down, which keeps ticks on multiples of the interval from start.
            // With a 2 s interval and a poll ending at 5 s, elapsed is 2 and next becomes 6 s,
            // while the loop polls again at once.
            const auto elapsed = (now - start) / interval;
            next = start + (elapsed + 1) * interval;
            // This path skips the wait below, so it has to look for done itself.
            if (done.isSet()) return;
            continue;
        }
        if (done.waitUntil(next)) return;
        next += interval;
    }
}

// Runs the io_context on a thread of its own for as long as this object lives.
class NetworkThread {
public:
    // Members are initialised in declaration order, so the work guard exists before the thread
    // calls run(), which would otherwise return at once for lack of work.
    explicit NetworkThread(boost::asio::io_context& io)
        : io_(io), work_(io.get_executor()), thread_([this] { io_.run(); })
    {}
    ~NetworkThread()
    {
        // Releasing the guard alone would leave run() waiting for pending operations; stop() makes
        // it return so that join() can finish.
        work_.reset();
        io_.stop();
        thread_.join();
    }

private:
    boost::asio::io_context& io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
};

} // namespace

// Returns 0 for help or a normal end, 2 for bad flags or an empty dir, and 1 when the node cannot
// start or forward.
int Bridge::run(const std::vector<std::string>& args, const NodeFactory& makeNode, int in, int out, int err,
                Clock::duration poll)
{
    boost::asio::io_context io;
    std::unique_ptr<TailnetNode> srv = makeNode(io);
    srv->disableLogUpload();

    FlagSet flags("corvalune-tailnet");
    flags.defineString("dir", "", "state folder (keys live here)");
    flags.defineString("hostname", "corvalune-mac", "name on the tailnet");
    flags.defineString("port", "7799", "tailnet port phones connect to");
    flags.defineString("target", "127.0.0.1:7799", "the helper's listener");
    switch (flags.parse(args)) {
    case FlagSet::Outcome::help: writeAll(err, flags.usage()); return 0;
    case FlagSet::Outcome::failed: writeAll(err, flags.message() + "\n" + flags.usage()); return 2;
    case FlagSet::Outcome::parsed: break;
    }
    if (flags.get("dir").empty()) {
        writeAll(err, "need -dir\n");
        return 2;
    }

    // Declared before started, so the context's thread still runs while the node is destroyed.
    NetworkThread network(io);
    auto started = Node::start(io, std::move(srv), flags.get("dir"), flags.get("hostname"));
    if (!started.node) {
        writeAll(out, errorLine(started.error));
        return 1;
    }
    Node& node = *started.node;
    if (std::string error = node.forward(flags.get("port"), flags.get("target")); !error.empty()) {
        writeAll(out, errorLine(error));
        return 1;
    }

    DoneSignal done;
    // A logout does not end the loop; only next returning false does. logout may run while
    // statusLoop is inside status, so Node must allow both at once.
    std::thread reader([&node, &done, in] {
        LineReader lines(in);
        std::string line;
        while (lines.next(line)) {
            if (line == "logout") node.logout(logoutTimeout);
        }
        done.set();
    });
    statusLoop(node, done, out, poll);
    // The reader uses node and done by reference, so it must finish before the node is closed and
    // both go out of scope.
    reader.join();
    node.close();
    return 0;
}

} // namespace corvalune::tailnet
