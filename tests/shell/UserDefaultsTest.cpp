// The settings file is shared with other writers (the terminal settings, another instance): a write must
// never lose their keys, and a damaged file must not stop the app.
#include "Corvalune/base/UserDefaults.hpp"

#include "SettingsFile.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(UserDefaults, DamagedFileReadsAsEmptyAndIsReplaced)
{
    for (const char* damaged : {"{not json", "[1,2]", "\"text\"", ""}) {
        SCOPED_TRACE(damaged);
        corvalune::test::TempFolder folder;
        auto file = folder / "settings.json";
        writeText(file, damaged);
        UserDefaults store(file);
        store.registerDefaults({{"openOnHover", true}});
        EXPECT_TRUE(store.boolForKey("openOnHover"));
        ASSERT_TRUE(store.set("x", "y"));
        EXPECT_EQ(readJson(file), (json{{"x", "y"}}));
    }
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
