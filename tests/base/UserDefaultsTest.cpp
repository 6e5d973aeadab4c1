// The settings file is shared with other writers (the terminal settings, another instance): a write must
// never lose their keys, and a damaged file must not stop the app.
#include "Corvalune/base/UserDefaults.hpp"

#include "SettingsFile.hpp"
#include "platform/DamagedFile.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

namespace corvalune::app {
namespace {

using nlohmann::json;
using test::readJson;
using test::writeText;

TEST(UserDefaults, ConversionTable)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "settings.json";
    writeText(file, R"({"t":true,"f":false,"one":1,"zero":0,"half":0.5,"neg":-2.7,"text":"yes","null":null,
                       "big":1e300,"huge":18446744073709551615,"list":[1],"obj":{}})");
    UserDefaults store(file);
    struct Row {
        const char* key;
        bool asBool;
        double asDouble;
        std::int64_t asInteger;
    };
    const Row rows[] = {
        {"t", true, 1, 1},
        {"f", false, 0, 0},
        {"one", true, 1, 1},
        {"zero", false, 0, 0},
        {"half", true, 0.5, 0},
        {"neg", true, -2.7, -2},
        {"text", false, 0, 0},
        {"null", false, 0, 0},
        {"missing", false, 0, 0},
        {"big", true, 1e300, INT64_MAX},
        {"huge", true, 18446744073709551615.0, INT64_MAX},
        {"list", false, 0, 0},
        {"obj", false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(store.boolForKey(row.key), row.asBool);
        EXPECT_DOUBLE_EQ(store.doubleForKey(row.key), row.asDouble);
        EXPECT_EQ(store.integerForKey(row.key), row.asInteger);
    }
    EXPECT_EQ(store.stringForKey("text"), "yes");
    EXPECT_FALSE(store.stringForKey("one").has_value());
    EXPECT_FALSE(store.stringForKey("missing").has_value());
}

TEST(UserDefaults, RegisteredDefaultsAnswerOnlyUnsetKeysAndAreNeverWritten)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "conf" / "settings.json";
    UserDefaults store(file);
    store.registerDefaults({{"a", true}, {"b", 3}});
    EXPECT_TRUE(store.boolForKey("a"));
    EXPECT_EQ(store.integerForKey("b"), 3);
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_TRUE(store.set("a", false));
    EXPECT_FALSE(store.boolForKey("a"));
    EXPECT_EQ(readJson(file), (json{{"a", false}}));

    ASSERT_TRUE(store.removeObject("a"));
    EXPECT_TRUE(store.boolForKey("a"));
    EXPECT_EQ(readJson(file), json::object());
}

TEST(UserDefaults, WriteMergesWithAnotherWriter)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "settings.json";
    UserDefaults first(file);
    UserDefaults second(file);
    ASSERT_TRUE(first.set("terminal.fontSize", 13));
    ASSERT_TRUE(second.set("openOnHover", false));
    // Someone else edits the file by hand meanwhile.
    json edited = readJson(file);
    edited["foo"] = 1;
    writeText(file, edited.dump());
    ASSERT_TRUE(first.set("terminal.fontSize", 14));
    EXPECT_EQ(readJson(file), (json{{"terminal.fontSize", 14}, {"openOnHover", false}, {"foo", 1}}));
    // Reads come from what this store loaded and wrote, not from the other writers.
    EXPECT_FALSE(first.hasStoredValue("openOnHover"));
    EXPECT_FALSE(second.hasStoredValue("terminal.fontSize"));
}

// The log goes to standard error too, where the tests read it; set before anything logs.
const int verboseLog = ::setenv("CORVALUNE_VERBOSE", "1", 1);

std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(UserDefaults, DamagedFileIsMovedAsideAndAFreshOneWritten)
{
    const std::string whole = "{\n  \"openOnHover\": false,\n  \"terminal.fontSize\": 15,\n  \"x\": \"old\"\n}\n";
    const std::string cut = whole.substr(0, whole.size() / 2);
    // Nesting far deeper than anything the app writes is damaged too; reading it must not crash every start.
    const std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    for (const std::string& damaged :
         {cut, std::string("{not json"), std::string("[1,2]"), std::string("\"text\""), deep}) {
        SCOPED_TRACE(damaged);
        corvalune::test::TempFolder folder;
        auto file = folder / "settings.json";
        writeText(file, damaged);
        testing::internal::CaptureStderr();
        UserDefaults store(file);
        std::string log = testing::internal::GetCapturedStderr();

        // The damaged file is beside, under a name that says so, with its bytes as they were.
        auto copies = DamagedFile::copies(file);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(copies[0].filename().string().starts_with("settings.damaged-"));
        EXPECT_EQ(copies[0].extension(), ".json");
        EXPECT_EQ(bytesOf(copies[0]), damaged);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_NE(log.find("[ERROR] Settings: " + file.string() + " could not be read; it was moved to " +
                           copies[0].string()),
                  std::string::npos)
            << log;

        // Defaults answer; the first change writes a fresh file and leaves the copy alone.
        store.registerDefaults({{"openOnHover", true}});
        EXPECT_TRUE(store.boolForKey("openOnHover"));
        EXPECT_FALSE(store.hasStoredValue("x"));
        ASSERT_TRUE(store.set("x", "y"));
        EXPECT_EQ(readJson(file), (json{{"x", "y"}}));
        EXPECT_EQ(bytesOf(copies[0]), damaged);
    }
}

TEST(UserDefaults, EmptyFileHoldsNoSettingsAndIsNotMovedAside)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "settings.json";
    writeText(file, "");
    UserDefaults store(file);
    ASSERT_TRUE(store.set("x", 1));
    EXPECT_EQ(readJson(file), (json{{"x", 1}}));
    EXPECT_TRUE(DamagedFile::copies(file).empty());
}

TEST(UserDefaults, FileDamagedByAnotherWriterIsMovedAsideBeforeTheNextWrite)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "settings.json";
    writeText(file, R"({"a":1})");
    UserDefaults store(file);
    writeText(file, R"({"a":1,"b":)");
    ASSERT_TRUE(store.set("c", 3));
    // What this store knew, plus the change; the other writer's cut-off text kept beside.
    EXPECT_EQ(readJson(file), (json{{"a", 1}, {"c", 3}}));
    auto copies = DamagedFile::copies(file);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(bytesOf(copies[0]), R"({"a":1,"b":)");
}

TEST(UserDefaults, OnlyTheNewestDamagedCopiesAreKept)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "settings.json";
    for (int i = 0; i < 5; ++i) {
        writeText(file, "{" + std::to_string(i));
        UserDefaults store(file);
    }
    auto copies = DamagedFile::copies(file);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(bytesOf(copies[0]), "{2");
    EXPECT_EQ(bytesOf(copies[1]), "{3");
    EXPECT_EQ(bytesOf(copies[2]), "{4");
}

TEST(UserDefaults, FileIsOwnerOnly)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "sub" / "settings.json";
    UserDefaults store(file);
    ASSERT_TRUE(store.set("k", 1));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A settings file kept in a folder that already exists (a shared one such as /tmp, or the home folder)
// must not change that folder's mode; only the folders the store makes itself are owner-only.
TEST(UserDefaults, OnlyFoldersItMakesAreMadeOwnerOnly)
{
    struct Row {
        mode_t existing;
        const char* below; // folders the store has to make under the existing one
    };
    const Row rows[] = {{01777, ""}, {0755, ""}, {0711, ""}, {01777, "a/b"}, {0755, "c"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.existing) + " " + row.below);
        corvalune::test::TempFolder folder;
        auto shared = folder / "shared";
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), row.existing), 0);
        auto file = shared / row.below / "settings.json";
        UserDefaults store(file);
        ASSERT_TRUE(store.set("k", 1));
        struct stat info {};
        ASSERT_EQ(::stat(shared.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, row.existing);
        for (auto made = file.parent_path(); made != shared; made = made.parent_path()) {
            ASSERT_EQ(::stat(made.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
        }
    }
}

// A link planted where a temporary file of the store could go must not make a write land in another file.
TEST(UserDefaults, AWriteNeverOpensAFileThatWasAlreadyThere)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "settings.json";
    writeText(folder / "victim", "precious");
    for (const std::string& name :
         {std::string("settings.json.tmp"), "settings.json.tmp." + std::to_string(::getpid())})
        std::filesystem::create_symlink(folder / "victim", folder / name);
    UserDefaults store(file);
    ASSERT_TRUE(store.set("k", 1));
    EXPECT_EQ(bytesOf(folder / "victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readJson(file), (json{{"k", 1}}));
}

// Users keep dotfiles as links into a folder of their own: the link stays and the file it names is written.
TEST(UserDefaults, ALinkedSettingsFileStaysALink)
{
    corvalune::test::TempFolder folder;
    std::filesystem::create_directory(folder / "dotfiles");
    auto file = folder / "settings.json";
    auto real = folder / "dotfiles" / "settings.json";
    writeText(real, R"({"a":1})");
    std::filesystem::create_symlink("dotfiles/settings.json", file);
    UserDefaults store(file);
    EXPECT_EQ(store.integerForKey("a"), 1);
    ASSERT_TRUE(store.set("b", 2));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readJson(real), (json{{"a", 1}, {"b", 2}}));

    // A link whose file is not there yet: the first write makes it, and the link stays.
    std::filesystem::remove(real);
    UserDefaults fresh(file);
    EXPECT_FALSE(fresh.unreadAtLoad());
    ASSERT_TRUE(fresh.set("c", 3));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readJson(real), (json{{"c", 3}}));
}

// The settings file may be the user's own (behind a link, in their dotfiles) or edited by hand: a write
// changes its one key in the text and nothing else: not the order of keys, not numbers as written (one too
// large for a double), not duplicate keys, not the spacing.
TEST(UserDefaults, AWriteChangesOnlyItsKeyInTheText)
{
    const std::string head = "{\n    \"zeta\": 123456789012345678901234,\n    \"alpha\": [1.50, 2e1],\n";
    const std::string original = head + "    \"dup\": 1,\n    \"dup\": 2,\n    \"b\": 1\n}\n";
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "a file");
        corvalune::test::TempFolder folder;
        auto file = folder / "settings.json";
        auto real = linked ? folder / "dotfiles.json" : file;
        writeText(real, original);
        if (linked) std::filesystem::create_symlink("dotfiles.json", file);
        UserDefaults store(file);
        EXPECT_EQ(store.integerForKey("dup"), 2);

        ASSERT_TRUE(store.set("b", 3));
        EXPECT_EQ(bytesOf(real), head + "    \"dup\": 1,\n    \"dup\": 2,\n    \"b\": 3\n}\n");
        ASSERT_TRUE(store.set("new", "x"));
        EXPECT_EQ(bytesOf(real), head + "    \"dup\": 1,\n    \"dup\": 2,\n    \"b\": 3,\n    \"new\": \"x\"\n}\n");
        ASSERT_TRUE(store.removeObject("dup"));
        EXPECT_EQ(bytesOf(real), head + "    \"b\": 3,\n    \"new\": \"x\"\n}\n");
        EXPECT_EQ(std::filesystem::is_symlink(file), linked);
    }
}

int errorLines(const std::string& log)
{
    int count = 0;
    for (std::size_t at = log.find("[ERROR] Settings:"); at != std::string::npos;
         at = log.find("[ERROR] Settings:", at + 1))
        ++count;
    return count;
}

// A settings path that exists but cannot be read is never written over: the app runs on the defaults and
// its own changes in memory, and says why once.
TEST(UserDefaults, AnUnreadablePathIsLeftAsItIs)
{
    struct Row {
        const char* what;
        std::function<void(const std::filesystem::path& file)> make;
        std::string reason;
    };
    const Row rows[] = {
        {"folder", [](const auto& file) { std::filesystem::create_directories(file / "inside"); }, "is a folder"},
        {"dangling link",
         [](const auto& file) { std::filesystem::create_symlink(file.parent_path() / "gone" / "s.json", file); },
         "is a link to {folder}/gone/s.json, which does not exist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        corvalune::test::TempFolder folder;
        auto file = folder / "settings.json";
        row.make(file);
        std::string reason = row.reason;
        if (auto at = reason.find("{folder}"); at != std::string::npos) reason.replace(at, 8, folder.path().string());

        testing::internal::CaptureStderr();
        UserDefaults store(file);
        store.registerDefaults({{"x", 5}});
        EXPECT_FALSE(store.set("x", 1));
        EXPECT_FALSE(store.set("y", 2));
        std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(store.integerForKey("x"), 1);
        ASSERT_TRUE(store.unreadAtLoad());
        EXPECT_EQ(store.unreadAtLoad()->reason, reason);
        EXPECT_EQ(store.unreadAtLoad()->keptAt, file);
        EXPECT_EQ(errorLines(log), 1) << log;
        EXPECT_NE(log.find("[ERROR] Settings: " + file.string() + " " + reason +
                           "; the defaults are used and the file is left as it is"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(DamagedFile::copies(file).empty());
        EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
        EXPECT_EQ(std::filesystem::is_directory(file / "inside"), std::string(row.what) == "folder");
    }
}

// The same for a file without read permission. Root reads it anyway, so the store runs in a child process
// as another user when the tests run as root.
TEST(UserDefaults, AFileItMayNotReadIsNeverWrittenOver)
{
    corvalune::test::TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    auto file = folder / "settings.json";
    const std::string mine = "{\"theme\": \"mine\", \"terminal.fontSize\": 15}\n";
    writeText(file, mine);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 2);
        ::close(out[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
        UserDefaults store(file);
        auto unread = store.unreadAtLoad();
        if (!unread || unread->reason != "could not be read (Permission denied)" || unread->keptAt != file) ::_exit(91);
        if (store.set("x", 1) || store.set("y", 2)) ::_exit(92);
        if (store.integerForKey("x") != 1) ::_exit(93);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string log;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) log.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_EQ(errorLines(log), 1) << log;
    EXPECT_NE(log.find("[ERROR] Settings: " + file.string() +
                       " could not be read (Permission denied); the defaults are used and the file is left as it is"),
              std::string::npos)
        << log;
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(bytesOf(file), mine);
    EXPECT_TRUE(DamagedFile::copies(file).empty());
}

// A link may name any file of the user's (a settings.json swapped for a link to ~/.bashrc): only a file that
// holds settings is written through it. Anything else is left as it is, under its own name, not moved aside
// nor rewritten, at start as while the app runs; the app runs on the defaults and says why once.
TEST(UserDefaults, ALinkToAFileThatIsNotSettingsIsLeftAsItIs)
{
    struct Row {
        const char* what;
        std::string bytes; // what the named file holds; a folder when empty
    };
    const Row rows[] = {
        {"shell start-up file", "export PATH=\"$HOME/bin:$PATH\"\n"},
        {"damaged settings", "{\"a\":1,"},
        {"JSON that is not an object", "[1, 2]\n"},
        {"empty file", std::string()},
        {"folder", std::string()},
    };
    for (bool whileRunning : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (whileRunning ? ", swapped in while running" : ", at start"));
            corvalune::test::TempFolder folder;
            auto file = folder / "settings.json";
            auto other = folder / ".bashrc";
            if (std::string(row.what) == "folder")
                std::filesystem::create_directory(other);
            else
                writeText(other, row.bytes);
            const std::string reason = "is a link to " + other.string() + ", which does not hold settings";

            testing::internal::CaptureStderr();
            std::optional<UserDefaults> store;
            if (whileRunning) {
                writeText(file, R"({"a":7})");
                store.emplace(file);
                EXPECT_FALSE(store->unreadAtLoad());
                std::filesystem::remove(file);
            }
            std::filesystem::create_symlink(".bashrc", file);
            if (!whileRunning) {
                store.emplace(file);
                ASSERT_TRUE(store->unreadAtLoad());
                EXPECT_EQ(store->unreadAtLoad()->reason, reason);
                EXPECT_EQ(store->unreadAtLoad()->keptAt, file);
            }
            store->registerDefaults({{"x", 5}});
            EXPECT_EQ(store->integerForKey("x"), 5);
            EXPECT_FALSE(store->set("x", 1));
            EXPECT_FALSE(store->set("y", 2));
            std::string log = testing::internal::GetCapturedStderr();

            // The change holds in memory; the user's file is where it was, as it was, and the link too.
            EXPECT_EQ(store->integerForKey("x"), 1);
            EXPECT_EQ(errorLines(log), 1) << log;
            EXPECT_NE(log.find("[ERROR] Settings: " + file.string() + " " + reason +
                               "; the defaults are used and the file is left as it is"),
                      std::string::npos)
                << log;
            EXPECT_TRUE(std::filesystem::is_symlink(file));
            if (std::string(row.what) == "folder")
                EXPECT_TRUE(std::filesystem::is_directory(other));
            else
                EXPECT_EQ(bytesOf(other), row.bytes);
            EXPECT_TRUE(DamagedFile::copies(other).empty());
            EXPECT_TRUE(DamagedFile::copies(file).empty());
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3) // + the lock
                << "nothing made beside";

            // A link to the user's settings swapped in again: written there, with what this store holds.
            auto kept = folder / "kept.json";
            writeText(kept, R"({"k":1})");
            std::filesystem::remove(file);
            std::filesystem::create_symlink("kept.json", file);
            ASSERT_TRUE(store->set("z", 3));
            EXPECT_TRUE(std::filesystem::is_symlink(file));
            EXPECT_EQ(readJson(kept), (json{{"k", 1}, {"z", 3}}));
        }
    }
}

TEST(UserDefaults, StandardPathFollowsXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string restore = saved ? saved : "";
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(UserDefaults::standardPath(), std::filesystem::path("/tmp/cfg/corvalune-terminal/settings.json"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(UserDefaults::standardPath(),
              std::filesystem::path("/home/someone/.config/corvalune-terminal/settings.json"));
    ::setenv("HOME", home.c_str(), 1);
    if (saved)
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace corvalune::app
