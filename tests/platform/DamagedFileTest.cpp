// Damaged files set aside: names that sort in the order the files were moved, never one over another,
// and only as many kept as asked.
#include "platform/DamagedFile.hpp"

#include "support/FileText.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace corvalune {
namespace {

namespace fs = std::filesystem;

using test::put;
using test::textOf;

std::vector<std::string> textsOf(const std::vector<fs::path>& files)
{
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(textOf(file));
    return out;
}

constexpr std::time_t second = 1'797'500'112; // 2026-12-17 09:35:12 UTC

TEST(DamagedFile, NamesSayDamagedAndKeepTheOrderOfMoving)
{
    test::TempFolder folder;
    const fs::path file = folder / "settings.json";
    // Three in one second, then one in a later second, then one in the first second again.
    const std::pair<std::time_t, const char*> moves[] = {
        {second, "a"}, {second, "b"}, {second, "c"}, {second + 60, "d"}, {second, "e"}};
    std::vector<fs::path> moved;
    for (const auto& [when, text] : moves) {
        put(file, text);
        auto to = DamagedFile::moveAside(file, std::nullopt, when);
        ASSERT_TRUE(to);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(textOf(*to), text);
        moved.push_back(*to);
    }
    EXPECT_EQ(moved[0].filename(), "settings.damaged-20261217T093512Z.json");
    EXPECT_EQ(moved[1].filename(), "settings.damaged-20261217T093512Z-2.json");
    EXPECT_EQ(moved[2].filename(), "settings.damaged-20261217T093512Z-3.json");
    EXPECT_EQ(moved[3].filename(), "settings.damaged-20261217T093612Z.json");
    EXPECT_EQ(moved[4].filename(), "settings.damaged-20261217T093512Z-4.json");
    // Ordered by the time in the name, then the number; files of other names are not copies.
    put(folder / "settings.damaged-notatime.json", "x");
    put(folder / "other.damaged-20261217T093512Z.json", "x");
    EXPECT_EQ(textsOf(DamagedFile::copies(file)), (std::vector<std::string>{"a", "b", "c", "e", "d"}));
}

TEST(DamagedFile, KeepsOnlyTheNewestWhenAskedAndNeverTheOneJustMoved)
{
    test::TempFolder folder;
    const fs::path file = folder / "phones.json";
    for (int i = 0; i < 6; ++i) {
        put(file, std::to_string(i));
        ASSERT_TRUE(DamagedFile::moveAside(file, 3, second));
    }
    EXPECT_EQ(textsOf(DamagedFile::copies(file)), (std::vector<std::string>{"3", "4", "5"}));
    // A copy from a later second than the one being moved now still leaves room for the new one.
    put(file, "new");
    auto moved = DamagedFile::moveAside(file, 1, second - 3600);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(fs::exists(*moved));
}

TEST(DamagedFile, MissingFileIsNotMoved)
{
    test::TempFolder folder;
    EXPECT_FALSE(DamagedFile::moveAside(folder / "settings.json"));
    EXPECT_TRUE(DamagedFile::copies(folder / "settings.json").empty());
}

} // namespace
} // namespace corvalune

namespace corvalune {
namespace {

// A folder of ours to keep files in: what stands at its name is either such a folder, left as it is, or
// set aside (a link only as the link) for a new owner-only one.
TEST(DamagedFile, MakeOwnFolderSetsAsideWhatIsNotAFolderOfOurs)
{
    struct Row {
        const char* what;
        void (*make)(const fs::path& at, const fs::path& elsewhere);
        bool setAside;
        mode_t mode; // of the folder afterwards
    };
    const Row rows[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}, false, 0700},
        {"a folder of ours",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0750);
         },
         false, 0750},
        {"a link to a folder", [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere, at); },
         true, 0700},
        {"a dangling link",
         [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "x", at); }, true, 0700},
        {"a file", [](const fs::path& at, const fs::path&) { put(at, "text"); }, true, 0700},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempFolder temp;
        const fs::path elsewhere = temp / "elsewhere";
        fs::create_directory(elsewhere);
        const fs::path folder = temp / "remote";
        row.make(folder, elsewhere);
        std::optional<fs::path> moved;
        EXPECT_FALSE(DamagedFile::makeOwnFolder(folder, &moved, second));
        EXPECT_FALSE(fs::is_symlink(folder));
        ASSERT_TRUE(fs::is_directory(folder));
        struct stat status {};
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, row.mode);
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_EQ(moved.has_value(), row.setAside);
        if (moved) {
            EXPECT_EQ(*moved, temp / "remote.damaged-20261217T093512Z");
            EXPECT_EQ(DamagedFile::copies(folder), std::vector<fs::path>{*moved});
        }
    }
}

} // namespace
} // namespace corvalune
