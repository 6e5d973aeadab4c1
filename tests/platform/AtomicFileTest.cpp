// Replacing our files: a write never opens anything that was already there, lands whole or not at all, and
// never changes a folder it did not make.
#include "platform/AtomicFile.hpp"

#include "support/FileText.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace corvalune {
namespace {

namespace fs = std::filesystem;

using test::put;
using test::textOf;

// Uses lstat, so a link would report its own mode and not that of its target. The mask drops the
// file type but keeps the sticky bit, so 01777 can be compared whole.
mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::size_t entriesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, WritesTheWholeFileWithExactlyItsModeAndLeavesNothingElse)
{
    // With this umask a mode given only at creation would lose its group and other bits: 0644
    // would become 0600 and 0755 would become 0700. The exact modes below therefore cannot come
    // from creation alone.
    const mode_t saved = ::umask(077);
    for (mode_t mode : {0600, 0644, 0755}) {
        SCOPED_TRACE(mode);
        test::TempFolder folder;
        put(folder / "file", "old");
        // The returned error code is false on success. The two pieces are written one after the
        // other, with nothing between them.
        ASSERT_FALSE(writeFileAtomically(folder / "file", {"new ", "text"}, mode));
        EXPECT_EQ(textOf(folder / "file"), "new text");
        EXPECT_EQ(modeOf(folder / "file"), mode);
        // A temporary file left behind would make this 2.
        EXPECT_EQ(entriesIn(folder.path()), 1u);
    }
    ::umask(saved);
}

// Whatever stands at a name a writer might pick, even a link to another file, is never opened.
TEST(AtomicFile, NothingAlreadyInTheFolderIsOpened)
{
    test::TempFolder folder;
    put(folder / "victim", "precious");
    for (const std::string& name : {std::string("file.tmp"), "file.tmp." + std::to_string(::getpid()),
                                    std::string(".file.tmp"), std::string("file.new")})
        fs::create_symlink(folder / "victim", folder / name);
    ASSERT_FALSE(writeFileAtomically(folder / "file", "data", 0600));
    EXPECT_EQ(textOf(folder / "victim"), "precious");
    EXPECT_EQ(textOf(folder / "file"), "data");
}

TEST(AtomicFile, ALinkIsReplacedOrWrittenThroughAsAsked)
{
    test::TempFolder folder;
    fs::create_directory(folder / "dotfiles");
    put(folder / "dotfiles" / "settings.json", "old");
    fs::create_symlink("dotfiles/settings.json", folder / "settings.json");
    // Makes a chain of two links: second leads to settings.json by a full path, and that leads on
    // by a relative path, which counts from the folder holding the link.
    fs::create_symlink(folder / "settings.json", folder / "second");

    ASSERT_FALSE(writeFileAtomically(folder / "second", "through", 0600, AtLink::writeThrough));
    EXPECT_TRUE(fs::is_symlink(folder / "second"));
    EXPECT_TRUE(fs::is_symlink(folder / "settings.json"));
    EXPECT_EQ(textOf(folder / "dotfiles" / "settings.json"), "through");
    // The whole chain is followed to the real file, not just one step to settings.json.
    EXPECT_EQ(linkTarget(folder / "second"), folder / "dotfiles" / "settings.json");

    // Without writeThrough the link itself gives way to a plain file, so the file it led to keeps
    // the text of the earlier write.
    ASSERT_FALSE(writeFileAtomically(folder / "settings.json", "replaced", 0600));
    EXPECT_FALSE(fs::is_symlink(folder / "settings.json"));
    EXPECT_EQ(textOf(folder / "settings.json"), "replaced");
    EXPECT_EQ(textOf(folder / "dotfiles" / "settings.json"), "through");

    // A link to a file not there yet makes that file.
    fs::create_symlink("dotfiles/later.json", folder / "later.json");
    ASSERT_FALSE(writeFileAtomically(folder / "later.json", "made", 0600, AtLink::writeThrough));
    EXPECT_EQ(textOf(folder / "dotfiles" / "later.json"), "made");
    EXPECT_TRUE(fs::is_symlink(folder / "later.json"));
}

TEST(AtomicFile, AFailedWriteLeavesTheTargetAndNoTemporaryFile)
{
    test::TempFolder folder;
    // A file cannot be renamed over a folder, so the write has to fail, and the single entry
    // counted below shows that nothing temporary stayed beside the target.
    fs::create_directories(folder / "target" / "inside");
    EXPECT_TRUE(writeFileAtomically(folder / "target", "data", 0600));
    EXPECT_TRUE(fs::is_directory(folder / "target" / "inside"));
    EXPECT_EQ(entriesIn(folder.path()), 1u);
    EXPECT_EQ(writeFileAtomically(folder / "missing" / "file", "data", 0600), std::errc::no_such_file_or_directory);
}

// A write cut short (here by a file size limit of a few bytes) leaves the old contents whole.
TEST(AtomicFile, AWriteCutShortLeavesTheOldFileWhole)
{
    test::TempFolder folder;
    put(folder / "file", "old contents");
    struct sigaction ignore {};
    struct sigaction before {};
    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with
    // EFBIG instead, which arrives here as file_too_large.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays as it was, so the saved value can be put
    // back without special rights.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal action are restored,
    // because both hold for the whole test process and would also hit other files it writes.
    const std::error_code error = writeFileAtomically(folder / "file", "new contents, longer than the limit", 0644);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_EQ(textOf(folder / "file"), "old contents");
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(AtomicFile, OnlyFoldersItMakesAreOwnerOnly)
{
    test::TempFolder folder;
    // A folder open to everyone with the sticky bit set stands for a parent that was there before
    // and must keep its mode.
    ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
    ASSERT_FALSE(makeOwnFolders(folder / "a" / "b"));
    EXPECT_EQ(modeOf(folder.path()), 01777u);
    EXPECT_EQ(modeOf(folder / "a"), 0700u);
    EXPECT_EQ(modeOf(folder / "a" / "b"), 0700u);
    // The second call finds both folders in place, so the 0755 set here must survive it.
    ASSERT_EQ(::chmod((folder / "a").c_str(), 0755), 0);
    ASSERT_FALSE(makeOwnFolders(folder / "a" / "b"));
    EXPECT_EQ(modeOf(folder / "a"), 0755u);
    put(folder / "plain", "");
    EXPECT_EQ(makeOwnFolders(folder / "plain" / "c"), std::errc::not_a_directory);
}

} // namespace
} // namespace corvalune
