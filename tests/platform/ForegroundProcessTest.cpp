// What /proc tells about a process: its names, executable and folder, and nothing for a gone process or a
// deleted folder.
#include "platform/ForegroundProcess.hpp"

#include "platform/Spawn.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace corvalune {
namespace {

namespace fs = std::filesystem;

// A child that waits on its standard input until the test ends it.
struct WaitingChild {
    pid_t pid = -1;
    int input = -1;

    // Starts the program in the given folder with the pipe's read end as its standard input.
    // O_CLOEXEC keeps the write end out of the child, which would otherwise hold its own input
    // open and never see it end.
    WaitingChild(const std::string& program, const fs::path& folder)
    {
        int hold[2];
        EXPECT_EQ(::pipe2(hold, O_CLOEXEC), 0);
        SpawnRequest request{program, {program}};
        request.descriptors = {hold[0], SpawnRequest::nullDevice, SpawnRequest::nullDevice};
        request.directories = {folder.string()};
        Spawned spawned = Spawn::start(request);
        ::close(hold[0]);
        input = hold[1];
        pid = spawned.pid;
        EXPECT_GT(pid, 0) << spawned.failure();
    }
    // The order matters: closing the write end gives the child end of file, so a program such as
    // cat exits and the reap can finish. Reaping first would wait on a child that is still
    // reading.
    ~WaitingChild()
    {
        ::close(input);
        if (pid > 0) Spawn::reap(pid, nullptr);
    }
};

TEST(ForegroundProcess, ReadsItsOwnProcess)
{
    auto exe = ForegroundProcess::executablePath(::getpid());
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(ForegroundProcess::currentDirectory(::getpid()), fs::current_path().string());
    EXPECT_EQ(ForegroundProcess::wholeName(::getpid()), fs::path(*exe).filename().string());
}

TEST(ForegroundProcess, ALongNameIsWholeAndADeletedFolderIsNone)
{
    test::TempFolder temp("foreground-test");
    const fs::path folder = temp / "gone";
    fs::create_directory(folder);
    const fs::path program = temp / "a-program-with-a-long-name";
    // A copy of cat gives a program that waits on its input under a name longer than the kernel
    // keeps.
    fs::copy_file("/bin/cat", program);
    fs::permissions(program, fs::perms::owner_all);

    WaitingChild child(program.string(), folder);
    ASSERT_GT(child.pid, 0);
    // The kernel's short name holds at most 15 characters, so the 26 of this one are cut after
    // "with-".
    EXPECT_EQ(ForegroundProcess::name(child.pid), "a-program-with-");
    EXPECT_EQ(ForegroundProcess::wholeName(child.pid), "a-program-with-a-long-name");
    EXPECT_EQ(ForegroundProcess::currentDirectory(child.pid), folder.string());
    // Linux lets a folder be removed while a process is still in it, so the child lives on with a
    // current folder that no longer has a path.
    fs::remove(folder);
    EXPECT_EQ(ForegroundProcess::currentDirectory(child.pid), std::nullopt);
}

TEST(ForegroundProcess, AGoneProcessGivesNothing)
{
    Spawned spawned = Spawn::start({"/bin/true", {"true"}});
    ASSERT_GT(spawned.pid, 0);
    // Reaping comes first because an exited child keeps its /proc entry until it is waited for.
    ASSERT_EQ(Spawn::reap(spawned.pid, nullptr), spawned.pid);
    for (pid_t pid : {spawned.pid, pid_t{0}, pid_t{-1}}) {
        EXPECT_EQ(ForegroundProcess::name(pid), std::nullopt) << pid;
        EXPECT_EQ(ForegroundProcess::wholeName(pid), std::nullopt) << pid;
        EXPECT_EQ(ForegroundProcess::executablePath(pid), std::nullopt) << pid;
        EXPECT_EQ(ForegroundProcess::currentDirectory(pid), std::nullopt) << pid;
    }
}

} // namespace
} // namespace corvalune
