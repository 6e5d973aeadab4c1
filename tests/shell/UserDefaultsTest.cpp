// The settings file is shared with other writers (the terminal settings, another instance): a write must
// never lose their keys, and a damaged file must not stop the app.
#include "Corvalune/base/UserDefaults.hpp"

#include "SettingsFile.hpp"
#include "platform/DamagedFile.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvalune::app {
namespace {

using nlohmann::json;
using test::readJson;
using test::writeText;

// Runs UserDefaults against real settings files and compares what a store answers with the JSON or
// raw bytes on disk. The tests that touch a file work in a temporary folder of their own, so they
// share no settings. Several change the file directly between store calls to play another writer,
// which makes the order of opening, outside edit and set decide the expected result. Process-wide
// state is limited to the environment: a verbose switch set during static initialisation, and the
// two variables the last test changes.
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
    // The three reads convert independently: 0.5 is true as a bool yet 0 as an integer, and -2.7
    // is cut toward zero to -2. Numbers above the 64-bit range stop at INT64_MAX. The string
    // "yes", null, containers and a missing key all read as false and 0.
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
    // A number is not turned into text; a wrong type gives no value, just like a missing key.
    EXPECT_FALSE(store.stringForKey("one").has_value());
    EXPECT_FALSE(store.stringForKey("missing").has_value());
}

TEST(UserDefaults, RegisteredDefaultsAnswerOnlyUnsetKeysAndAreNeverWritten)
{
    corvalune::test::TempFolder folder;
    // The conf folder does not exist yet, so the first set has to create it as well.
    auto file = folder / "conf" / "settings.json";
    UserDefaults store(file);
    store.registerDefaults({{"a", true}, {"b", 3}});
    EXPECT_TRUE(store.boolForKey("a"));
    EXPECT_EQ(store.integerForKey("b"), 3);
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_TRUE(store.set("a", false));
    // A stored false must win over the registered true, so "stored as false" and "not stored" have
    // to stay distinct.
    EXPECT_FALSE(store.boolForKey("a"));
    EXPECT_EQ(readJson(file), (json{{"a", false}}));

    // Removing the stored key uncovers the registered true again; the file stays, as an empty
    // object.
    ASSERT_TRUE(store.removeObject("a"));
    EXPECT_TRUE(store.boolForKey("a"));
    EXPECT_EQ(readJson(file), json::object());
}

TEST(UserDefaults, WriteMergesWithAnotherWriter)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "settings.json";
    // Both stores open before the file exists, so neither ever loads the other's key. A set that
    // wrote out only its own store's values would drop that key.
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

// Gives the raw bytes, unparsed. A missing file and an empty one both yield an empty string, so
// callers check the number of copies first.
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
    // Keeps 34 of 68 bytes, which ends inside the second key, after "termi.
    const std::string cut = whole.substr(0, whole.size() / 2);
    // The last two texts are valid JSON, but their top level is not an object, and that counts as
    // damaged too.
    for (const std::string& damaged : {cut, std::string("{not json"), std::string("[1,2]"), std::string("\"text\"")}) {
        SCOPED_TRACE(damaged);
        corvalune::test::TempFolder folder;
        auto file = folder / "settings.json";
        writeText(file, damaged);
        // Capture has to surround the constructor, because the file is read, moved and reported
        // there.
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
        // The registered openOnHover must not leak into the fresh file, nor anything from the
        // damaged text.
        EXPECT_EQ(readJson(file), (json{{"x", "y"}}));
        EXPECT_EQ(bytesOf(copies[0]), damaged);
    }
}

TEST(UserDefaults, EmptyFileHoldsNoSettingsAndIsNotMovedAside)
{
    corvalune::test::TempFolder folder;
    auto file = folder / "settings.json";
    // Zero bytes are not valid JSON either, yet they count as no settings rather than damage.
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
    // The store has already loaded "a", so the damage is first met by the set below.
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
    // Each round leaves an unparseable text, "{0" to "{4", which the constructor moves aside.
    // Three copies remain, listed oldest first, so "{0" and "{1" are gone. The rounds follow each
    // other quickly, so copy names must stay distinct and ordered even then.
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
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserDefaults, StandardPathFollowsXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before any setenv, which may invalidate the pointer getenv returned.
    std::string restore = saved ? saved : "";
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(UserDefaults::standardPath(), std::filesystem::path("/tmp/cfg/corvalune-terminal/settings.json"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
    EXPECT_EQ(UserDefaults::standardPath(),
              std::filesystem::path("/home/someone/.config/corvalune-terminal/settings.json"));
    ::setenv("HOME", home.c_str(), 1);
    // The old pointer is only tested for null here; an unset variable is unset again, not left
    // empty.
    if (saved)
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace corvalune::app
