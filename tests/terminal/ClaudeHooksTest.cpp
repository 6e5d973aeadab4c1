// The Claude Code settings editor: what it writes, what it keeps of the user's file, the one-time backup,
// and that a file it cannot read is never overwritten.

#include "Corvalune/terminal/ClaudeHooks.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvalune::app {
namespace {

namespace fs = std::filesystem;
using Json = ClaudeHooks::Json;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void spit(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string fixture(const std::string& name) { return slurp(fs::path(CLAUDE_HOOKS_FIXTURES) / name); }

mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class ClaudeHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "claude-hooks-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        settings = home / ".claude" / "settings.json";
        backup = home / ".claude" / "settings.json.before-corvalune";
    }
    void TearDown() override { fs::remove_all(home); }

    // What the settings page does when the switch is flipped.
    void toggle(bool on) { ClaudeHooks::setInstalled(settings, on); }

    void place(const std::string& bytes)
    {
        fs::create_directories(settings.parent_path());
        spit(settings, bytes);
    }

    // The commands of every entry of one event, in order.
    std::vector<std::string> commands(const std::string& event)
    {
        std::vector<std::string> out;
        const Json written = ClaudeHooks::read(settings);
        for (const Json& group : written["hooks"][event]) {
            for (const Json& entry : group["hooks"]) {
                out.push_back(entry["command"].is_string() ? entry["command"].get<std::string>() : "?");
            }
        }
        return out;
    }

    fs::path home;
    fs::path settings;
    fs::path backup;
};

TEST_F(ClaudeHooksTest, HookCommandIsTheExactText)
{
    EXPECT_EQ(ClaudeHooks::hookCommand.size(), 148u);
    EXPECT_EQ(ClaudeHooks::hookCommand,
              "[ -n \"$CORVALUNE_AGENT_SOCKET\" ] && { printf '%s\\n' \"$CORVALUNE_TAB\"; cat; } | /usr/bin/nc -U "
              "-w 1 \"$CORVALUNE_AGENT_SOCKET\" >/dev/null 2>&1; exit 0");
    EXPECT_NE(ClaudeHooks::hookCommand.find(ClaudeHooks::marker), std::string_view::npos);
}

TEST_F(ClaudeHooksTest, InstallingIntoAMissingOrEmptyFile)
{
    struct Row {
        const char* name;
        bool present;
    };
    for (const Row& row : {Row{"missing", false}, Row{"zero bytes", true}}) {
        fs::remove_all(home / ".claude");
        if (row.present) {
            place("");
        }
        EXPECT_TRUE(ClaudeHooks::read(settings).empty()) << row.name;
        toggle(true);
        EXPECT_EQ(slurp(settings), fixture("installed.json")) << row.name;
        EXPECT_TRUE(ClaudeHooks::isInstalled(ClaudeHooks::read(settings))) << row.name;
        // A file that existed, even empty, is copied first; a file made by installing is not.
        EXPECT_EQ(fs::exists(backup), row.present) << row.name;
        if (row.present) {
            EXPECT_EQ(slurp(backup), "") << row.name;
        }
    }
}

TEST_F(ClaudeHooksTest, NewFileAndFolderAreOwnerOnly)
{
    toggle(true);
    EXPECT_EQ(modeOf(settings), 0600u);
    EXPECT_EQ(modeOf(settings.parent_path()), 0700u);
}

TEST_F(ClaudeHooksTest, InstallingTwiceChangesNothing)
{
    toggle(true);
    const std::string once = slurp(settings);
    toggle(true);
    EXPECT_EQ(slurp(settings), once);
    toggle(false);
    toggle(true);
    EXPECT_EQ(slurp(settings), once);
}

TEST_F(ClaudeHooksTest, UsersOwnHooksAreKept)
{
    const std::string original = fixture("user-hooks.json");
    place(original);
    toggle(true);

    Json written = ClaudeHooks::read(settings);
    EXPECT_EQ(written["model"], "opus");
    const Json userGroup = Json::parse(R"({"matcher":"","hooks":[{"type":"command","command":"notify-send done"}]})");
    EXPECT_EQ(written["hooks"]["Stop"], Json::array({userGroup, ClaudeHooks::hookGroup()}));
    for (std::string_view event : ClaudeHooks::events) {
        if (event != "Stop") {
            EXPECT_EQ(written["hooks"][std::string(event)], Json::array({ClaudeHooks::hookGroup()})) << event;
        }
    }
    EXPECT_EQ(written["hooks"].size(), 7u);
    EXPECT_EQ(slurp(backup), original);

    toggle(false);
    EXPECT_EQ(slurp(settings), original);
}

// The file is the user's: adding and taking out our hooks changes nothing else of its text: not the order of
// keys, not numbers too large for a double, not duplicate keys, not its spacing.
TEST_F(ClaudeHooksTest, TheUsersTextIsKeptAsWritten)
{
    const std::string original = "{\n"
                                 "    \"zeta\": 123456789012345678901234,\n"
                                 "    \"alpha\": {\"b\": 1.10, \"a\": 2e3},\n"
                                 "    \"dup\": 1,\n"
                                 "    \"dup\": 2,\n"
                                 "    \"hooks\": {\n"
                                 "        \"Stop\": [{\"hooks\": [{\"type\": \"command\", \"command\": \"mine\"}]}],\n"
                                 "        \"PreToolUse\": []\n"
                                 "    },\n"
                                 "    \"\\u00e9t\u00e9\": \"\\u00e9\"\n"
                                 "}  \n";
    place(original);
    toggle(true);
    const std::string installed = slurp(settings);
    EXPECT_TRUE(ClaudeHooks::isInstalled(ClaudeHooks::read(settings)));
    EXPECT_EQ(slurp(backup), original);
    // Everything before the hooks is as it was, and our entries are in the file's own indentation.
    const std::size_t hooksAt = original.find("    \"hooks\"");
    EXPECT_EQ(installed.substr(0, hooksAt), original.substr(0, hooksAt));
    EXPECT_NE(installed.find("        \"SessionStart\": [\n            {\n                \"hooks\": ["),
              std::string::npos)
        << installed;
    EXPECT_NE(installed.find("\"Stop\": [{\"hooks\": [{\"type\": \"command\", \"command\": \"mine\"}]}, {\"hooks\": "),
              std::string::npos)
        << installed;
    toggle(false);
    EXPECT_EQ(slurp(settings), original);
}

TEST_F(ClaudeHooksTest, SixOfSevenEventsIsNotInstalled)
{
    place(fixture("six-of-seven.json"));
    EXPECT_FALSE(ClaudeHooks::isInstalled(ClaudeHooks::read(settings)));
    toggle(true);
    EXPECT_TRUE(ClaudeHooks::isInstalled(ClaudeHooks::read(settings)));
    for (std::string_view event : ClaudeHooks::events) {
        int ours = 0;
        for (const std::string& command : commands(std::string(event))) {
            ours += command.find(ClaudeHooks::marker) != std::string::npos;
        }
        EXPECT_EQ(ours, 1) << event;
        EXPECT_EQ(commands(std::string(event)).back(), ClaudeHooks::hookCommand) << event;
    }
    EXPECT_EQ(commands("Notification").front(), "notify-send hi");
    EXPECT_EQ(ClaudeHooks::read(settings)["permissions"], Json::parse(R"j({"allow":["Bash(ls:*)"]})j"));
}

TEST_F(ClaudeHooksTest, IsInstalledTable)
{
    Json installed = ClaudeHooks::installing(Json::object());
    struct Row {
        const char* name;
        Json settings;
        bool expected;
    };
    auto without = [&](const char* event) {
        Json copy = installed;
        copy["hooks"].erase(event);
        return copy;
    };
    auto with = [&](const char* event, Json value) {
        Json copy = installed;
        copy["hooks"][event] = std::move(value);
        return copy;
    };
    const std::vector<Row> rows = {
        {"installed", installed, true},
        {"empty", Json::object(), false},
        {"hooks not an object", Json::parse(R"({"hooks":[1]})"), false},
        {"first event missing", without("SessionStart"), false},
        {"last event missing", without("SessionEnd"), false},
        {"an event empty", with("Stop", Json::array()), false},
        {"an event not an array", with("Stop", Json::object()), false},
        {"an entry with the marker in its own words",
         with("Stop", Json::parse(R"([{"hooks":[{"command":"echo $CORVALUNE_AGENT_SOCKET"}]}])")), true},
        {"a command that is not text", with("Stop", Json::parse(R"([{"hooks":[{"command":5}]}])")), false},
        {"the marker outside a hooks list", with("Stop", Json::parse(R"([{"command":"CORVALUNE_AGENT_SOCKET"}])")),
         false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ClaudeHooks::isInstalled(row.settings), row.expected) << row.name;
    }
}

TEST_F(ClaudeHooksTest, RemovingKeepsEverythingElse)
{
    place(fixture("mixed.json"));
    toggle(false);
    // Byte for byte: only our entries and what they alone filled went; lists the user left empty stay.
    EXPECT_EQ(slurp(settings), fixture("mixed-removed.json"));
}

TEST_F(ClaudeHooksTest, RemovingFromFilesWithoutOtherHooks)
{
    struct Row {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::vector<Row> rows = {
        {"only our hooks", fixture("installed.json"), "{}\n"},
        // Nothing of ours: the file is not touched, nor backed up.
        {"empty object", "{}", "{}"},
        {"empty hooks", R"({"hooks":{},"a":1})", R"({"hooks":{},"a":1})"},
        {"hooks as text", R"({"hooks":"x"})", R"({"hooks":"x"})"},
    };
    for (const Row& row : rows) {
        fs::remove_all(home / ".claude");
        place(row.before);
        toggle(false);
        EXPECT_EQ(slurp(settings), row.after) << row.name;
        EXPECT_EQ(fs::exists(backup), row.before != row.after) << row.name;
    }
    // Nor is a missing file made.
    fs::remove_all(home / ".claude");
    toggle(false);
    EXPECT_FALSE(fs::exists(settings));
}

TEST_F(ClaudeHooksTest, InstallingReplacesHooksOfAnotherType)
{
    place(R"({"hooks":"x","other":["/a/b"]})");
    toggle(true);
    Json written = ClaudeHooks::read(settings);
    EXPECT_TRUE(ClaudeHooks::isInstalled(written));
    EXPECT_EQ(written["hooks"].size(), 7u);
    // Slashes and non-ASCII text are written as they are.
    EXPECT_NE(slurp(settings).find("\"/a/b\""), std::string::npos);
}

TEST_F(ClaudeHooksTest, BackupIsMadeOnce)
{
    const std::string original = "{\"mine\": true}";
    place(original);
    toggle(true);
    EXPECT_EQ(slurp(backup), original);
    toggle(false);
    EXPECT_EQ(slurp(backup), original);
    toggle(true);
    EXPECT_EQ(slurp(backup), original);

    // A dangling link at the backup path counts as the copy, so writing still works.
    fs::remove(backup);
    fs::create_symlink(home / "nowhere", backup);
    toggle(false);
    EXPECT_TRUE(fs::is_symlink(backup));
    EXPECT_FALSE(ClaudeHooks::isInstalled(ClaudeHooks::read(settings)));
}

TEST_F(ClaudeHooksTest, FileCreatedByInstallingIsBackedUpOnItsNextChange)
{
    toggle(true);
    EXPECT_FALSE(fs::exists(backup));
    const std::string installed = slurp(settings);
    toggle(false);
    EXPECT_EQ(slurp(backup), installed);
}

TEST_F(ClaudeHooksTest, BrokenFileIsNeverOverwritten)
{
    std::vector<std::string> broken = {
        " \n", "[]", "null", "\"x\"", "3", "true", "{", "{\"a\":1,}", "// c\n{}", "{} {}", "{\"a\":\"\xc3\x28\"}",
    };
    // Nesting far deeper than any settings file: refused like any other broken file.
    broken.push_back("{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}");
    for (const std::string& bytes : broken) {
        fs::remove_all(home / ".claude");
        place(bytes);
        try {
            toggle(true);
            ADD_FAILURE() << "no error for " << bytes;
        } catch (const ClaudeHooks::FileError& error) {
            EXPECT_STREQ(error.what(), "Could not read ~/.claude/settings.json: it is not valid JSON") << bytes;
            EXPECT_EQ(error.kind(), ClaudeHooks::FileError::Case::unreadable);
        }
        EXPECT_EQ(slurp(settings), bytes);
        EXPECT_FALSE(fs::exists(backup)) << bytes;
    }
}

TEST_F(ClaudeHooksTest, UnreadableFileIsAPlatformError)
{
    fs::create_directories(settings); // a folder where the file should be
    try {
        ClaudeHooks::read(settings);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
        EXPECT_STREQ(error.what(), "Could not read ~/.claude/settings.json: Is a directory");
    }
}

TEST_F(ClaudeHooksTest, OwnerOnlyModeIsKept)
{
    place("{}");
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    toggle(true);
    EXPECT_EQ(modeOf(settings), 0600u);
    EXPECT_EQ(modeOf(backup), 0600u);
    toggle(false);
    EXPECT_EQ(modeOf(settings), 0600u);
}

TEST_F(ClaudeHooksTest, SymlinkedFileStaysALink)
{
    fs::path dotfiles = home / "dotfiles";
    fs::create_directories(dotfiles);
    spit(dotfiles / "settings.json", R"({"model":"opus"})");
    fs::create_directories(settings.parent_path());
    fs::create_symlink(dotfiles / "settings.json", settings);

    toggle(true);
    EXPECT_TRUE(fs::is_symlink(settings));
    Json target = Json::parse(slurp(dotfiles / "settings.json"));
    EXPECT_TRUE(ClaudeHooks::isInstalled(target));
    EXPECT_EQ(target["model"], "opus");
    EXPECT_EQ(slurp(backup), R"({"model":"opus"})");
    // No temporary file is left behind in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(settings.parent_path()), fs::directory_iterator()), 2);
}

} // namespace
} // namespace corvalune::app
