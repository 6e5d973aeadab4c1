// The bridge's status loop in this process, on the stand-in node with its status queries counted and a
// short poll interval: the test waits for polls, not for time. An unchanged status writes nothing however
// often it is asked, and input lines that are not exactly "logout" change nothing.

#include "TailnetTestSupport.hpp"
#include "tailnet/core/Bridge.hpp"
#include "tailnet/core/StandInNode.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace corvalune::tailnet;
using namespace tailnettest;

namespace {

using namespace std::chrono_literals;

const bool sigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

class PollCount {
public:
    void add()
    {
        {
            std::lock_guard guard(lock_);
            ++polls_;
        }
        changed_.notify_all();
    }
    int count()
    {
        std::lock_guard guard(lock_);
        return polls_;
    }
    // False when fewer than `polls` came within the patience.
    bool waitFor(int polls)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(patienceMs), [&] { return polls_ >= polls; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int polls_ = 0;
};

class CountingClient : public LocalClient {
public:
    CountingClient(std::shared_ptr<LocalClient> inner, PollCount& polls) : inner_(std::move(inner)), polls_(polls) {}
    NodeStatusResult statusWithoutPeers(Deadline deadline) override
    {
        auto result = inner_->statusWithoutPeers(deadline);
        polls_.add();
        return result;
    }
    std::string startLoginInteractive(Deadline deadline) override { return inner_->startLoginInteractive(deadline); }
    std::string logout(Deadline deadline) override { return inner_->logout(deadline); }

private:
    std::shared_ptr<LocalClient> inner_;
    PollCount& polls_;
};

class CountingNode : public TailnetNode {
public:
    CountingNode(boost::asio::io_context& io, PollCount& polls) : inner_(io), polls_(polls) {}
    void disableLogUpload() override { inner_.disableLogUpload(); }
    std::string start(const NodeConfig& config) override { return inner_.start(config); }
    std::shared_ptr<LocalClient> localClient(std::string& error) override
    {
        auto client = inner_.localClient(error);
        return client ? std::make_shared<CountingClient>(client, polls_) : nullptr;
    }
    std::unique_ptr<TailnetListener> listen(const std::string& port, std::string& error) override
    {
        return inner_.listen(port, error);
    }
    std::string close() override { return inner_.close(); }

private:
    StandInNode inner_;
    PollCount& polls_;
};

// Bytes written to a pipe that its reader has not taken yet.
int unread(int fd)
{
    int count = -1;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

TEST(BridgeStatusLoop, UnchangedStatusWritesNothingAndOnlyAnExactLogoutSignsOut)
{
    TempDir dir;
    int input[2], output[2], errors[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    PollCount polls;
    int exitStatus = -1;
    std::thread bridge([&] {
        exitStatus = Bridge::run(
            {"-dir", dir.path + "/state"},
            [&](boost::asio::io_context& io) { return std::make_unique<CountingNode>(io, polls); }, input[0], output[1],
            errors[1], 5ms);
    });
    std::string buffer;
    std::optional<std::string> line;
    while ((line = readLineFrom(output[0], buffer)) && line->find("authURL") == std::string::npos) {}
    ASSERT_TRUE(line);
    ASSERT_NE(httpGet(jsonText(*line, "authURL")).find("200 OK"), std::string::npos);
    line = readLineFrom(output[0], buffer);
    ASSERT_TRUE(line);
    EXPECT_EQ(jsonText(*line, "state"), "Running");

    // Near misses of the command, and a long line that fits. Once the reader has taken them all, ten more
    // polls of the unchanged status write nothing.
    writeAll(input[1], "Logout\n logout\nlogout now\nlogout\r\r\n" + std::string(60000, 'x') + "\n");
    for (int i = 0; i < patienceMs && unread(input[0]) > 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(unread(input[0]), 0);
    ASSERT_TRUE(polls.waitFor(polls.count() + 10));
    EXPECT_EQ(buffer, "");
    EXPECT_EQ(unread(output[0]), 0);

    writeAll(input[1], "logout\r\n");
    line = readLineFrom(output[0], buffer);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "{\"state\":\"NeedsLogin\"}");
    ::close(input[1]);
    bridge.join();
    EXPECT_EQ(exitStatus, 0);
    for (int fd : {input[0], output[0], output[1], errors[0], errors[1]}) ::close(fd);
}

} // namespace
