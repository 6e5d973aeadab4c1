// Launch at login: the entry must run exactly this app (quoting), switching off must leave nothing that
// starts the app, and a build that is not installed must not register itself.
#include "Corvalune/shell/LaunchAtLogin.hpp"
#include "Corvalune/shell/NotchNeighbour.hpp"

#include "support/TempFolder.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace corvalune::app {
namespace {

namespace fs = std::filesystem;

// Makes <root>/bin/corvalune-terminal and, when asked, the daemon helper and the app's desktop entry that
// an install puts beside it (a build's staged tree has the helper only).
fs::path fakeInstall(const fs::path& root, bool withHelper, bool withEntry = true)
{
    // An ofstream does not create folders and nothing here checks the streams, so each folder has
    // to be made before the file in it is opened; otherwise the file would be missing without any
    // error.
    fs::create_directories(root / "bin");
    std::ofstream(root / "bin" / "corvalune-terminal") << "app";
    if (withHelper) {
        fs::create_directories(root / "libexec" / "corvalune-terminal");
        std::ofstream(root / "libexec" / "corvalune-terminal" / "corvalune-termd") << "helper";
    }
    // On unless the caller says otherwise, so fakeInstall(root, false) still leaves a desktop
    // entry and lacks the helper alone.
    if (withEntry) {
        fs::create_directories(root / "share" / "applications");
        std::ofstream(root / "share" / "applications" / LaunchAtLogin::entryName) << "[Desktop Entry]\n";
    }
    return root / "bin" / "corvalune-terminal";
}

// What a desktop launcher runs for an Exec= value: string unescaping, then %% → %, then shell-like parsing.
std::vector<std::string> launchedArgv(const fs::path& entry)
{
    // Every failure, be it an unreadable file, an absent Exec key or bad quoting, ends in an empty
    // vector, which never equals the one-element vector the tests compare with.
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> argv;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        // Reading the key as a string undoes the key file's own backslash escapes: \\$ in the file
        // arrives here as \$, and the shell parsing below turns that into a plain $. An absent key
        // gives null, which std::string must not be built from.
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        std::string text = exec ? exec : "";
        g_free(exec);
        std::string unpercent;
        for (std::size_t i = 0; i < text.size(); ++i) {
            unpercent += text[i];
            // Skips the second sign of a pair, so 100%% becomes 100%. A lone % is kept as it is
            // and would then show up as a difference in the path.
            if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
        }
        gchar** parsed = nullptr;
        // GLib only removes the quoting here: it expands no variables and runs no backquotes, so
        // $HOME in a folder name stays literal text.
        if (g_shell_parse_argv(unpercent.c_str(), nullptr, &parsed, nullptr)) {
            for (gchar** p = parsed; *p; ++p) argv.emplace_back(*p);
            g_strfreev(parsed);
        }
    }
    g_key_file_free(file);
    return argv;
}

// The whole cycle runs once per folder name: on, on again, off, off again. Each name gets a fresh
// TempFolder, so no entry from one pass can satisfy the next.
TEST(LaunchAtLogin, EntryAppearsAndDisappearsWithTheSetting)
{
    // Characters that need care in an Exec value: a space would split the argument, $, backquote,
    // double quote and backslash need escaping inside double quotes, % must be doubled, and a
    // single quote must survive unescaped.
    const char* prefixes[] = {"plain", "with space", "odd $HOME `x` \"q\" back\\slash 100%", "quote's"};
    for (const char* name : prefixes) {
        SCOPED_TRACE(name);
        corvalune::test::TempFolder folder;
        auto app = fakeInstall(folder / name, true);
        auto config = folder / "config";
        auto entry = config / "autostart" / LaunchAtLogin::entryName;

        // The empty last argument means no system-wide folders, so the outcome depends on the
        // config folder alone and not on the machine running the test.
        ASSERT_TRUE(LaunchAtLogin::setEnabled(true, app, config, {}));
        ASSERT_TRUE(fs::exists(entry));
        EXPECT_TRUE(LaunchAtLogin::isEnabled(app, config, {}));
        // Exactly one argument is expected: a path with a space that was not quoted would come
        // back as two.
        EXPECT_EQ(launchedArgv(entry), std::vector<std::string>{app.string()});

        // Already enabled: true, and the file is left alone.
        auto stamp = fs::last_write_time(entry);
        ASSERT_TRUE(LaunchAtLogin::setEnabled(true, app, config, {}));
        EXPECT_EQ(fs::last_write_time(entry), stamp);

        // With no system-wide entry to override, switching off deletes the file instead of leaving
        // a hidden one.
        ASSERT_TRUE(LaunchAtLogin::setEnabled(false, app, config, {}));
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_FALSE(LaunchAtLogin::isEnabled(app, config, {}));
        // Off when already off.
        EXPECT_TRUE(LaunchAtLogin::setEnabled(false, app, config, {}));
    }
}

// None of these entries starts the given app, so isEnabled is already false before the switch.
// Switching off must therefore not return early on that answer: the file has to go whatever it
// holds.
TEST(LaunchAtLogin, OffRemovesAnEntryInAnyState)
{
    corvalune::test::TempFolder folder;
    auto app = fakeInstall(folder / "p", true);
    auto config = folder / "config";
    auto entry = config / "autostart" / LaunchAtLogin::entryName;
    const char* stale[] = {
        "[Desktop Entry]\nType=Application\nExec=/old/place/corvalune-terminal\n",
        "[Desktop Entry]\nType=Application\nExec=/x\nX-GNOME-Autostart-enabled=false\n",
        "[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n",
    };
    for (const char* text : stale) {
        // Needed on the first pass, when the config folder does not exist yet; later passes find
        // it there and the call does nothing.
        fs::create_directories(entry.parent_path());
        std::ofstream(entry) << text;
        EXPECT_FALSE(LaunchAtLogin::isEnabled(app, config, {}));
        ASSERT_TRUE(LaunchAtLogin::setEnabled(false, app, config, {}));
        EXPECT_FALSE(fs::exists(entry)) << text;
    }
    // Switching on over a stale entry points it at this app.
    fs::create_directories(entry.parent_path());
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // setEnabled looks at it. Since that text names another path, it must not pass for already
    // enabled.
    std::ofstream(entry) << stale[0];
    ASSERT_TRUE(LaunchAtLogin::setEnabled(true, app, config, {}));
    EXPECT_EQ(launchedArgv(entry), std::vector<std::string>{app.string()});
}

// A system-wide entry counts as enabled although its Exec names /usr/bin and not the fake app,
// unlike an entry in the user's own folder, where a foreign path reads as off.
TEST(LaunchAtLogin, SystemWideEntryIsHiddenWhenSwitchedOff)
{
    corvalune::test::TempFolder folder;
    auto app = fakeInstall(folder / "p", true);
    auto config = folder / "config";
    auto system = folder / "xdg";
    fs::create_directories(system / "autostart");
    std::ofstream(system / "autostart" / LaunchAtLogin::entryName)
        << "[Desktop Entry]\nType=Application\nExec=/usr/bin/corvalune-terminal\n";
    EXPECT_TRUE(LaunchAtLogin::isEnabled(app, config, {system}));
    // Autostart lets a file of the same name in the user's folder override the system-wide one, so
    // off is expressed here by writing a file with Hidden=true, not by deleting anything.
    ASSERT_TRUE(LaunchAtLogin::setEnabled(false, app, config, {system}));
    EXPECT_FALSE(LaunchAtLogin::isEnabled(app, config, {system}));
    std::ifstream in(config / "autostart" / LaunchAtLogin::entryName);
    // The empty braces are the end-of-stream iterator. Had no file been written, the text would be
    // empty and the search below would fail the test.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Hidden=true"), std::string::npos);
}

TEST(LaunchAtLogin, RefusedOutsideAnInstallAndOnWriteFailure)
{
    corvalune::test::TempFolder folder;
    auto config = folder / "config";
    // This tree has the desktop entry but no helper, so the missing helper alone must be enough
    // for a refusal.
    auto loose = fakeInstall(folder / "build", false);
    EXPECT_FALSE(LaunchAtLogin::setEnabled(true, loose, config, {}));
    EXPECT_FALSE(LaunchAtLogin::setEnabled(true, "", config, {}));
    // Refusal has to come before anything is created: not even the autostart folder may be left
    // behind.
    EXPECT_FALSE(fs::exists(config / "autostart"));

    if (::geteuid() != 0) {
        // Permissions do not bind root, so this row needs an ordinary user.
        auto app = fakeInstall(folder / "p", true);
        // The folder exists already and mode 0500 lets its owner list and enter it but add no
        // file, so only the write itself can fail, and setEnabled must report that.
        fs::create_directories(config / "autostart");
        ::chmod((config / "autostart").c_str(), 0500);
        EXPECT_FALSE(LaunchAtLogin::setEnabled(true, app, config, {}));
        ::chmod((config / "autostart").c_str(), 0700);
    }
}

TEST(LaunchAtLogin, OnlyAnInstalledTreeIsPackaged)
{
    struct Case {
        const char* name;
        bool helper, entry, packaged;
    };
    // Helper and desktop entry are both required: each one alone gives false.
    const Case cases[] = {
        {"installed", true, true, true},
        {"a build's staged tree", true, false, false},
        {"an entry without the helper", false, true, false},
        {"a loose program", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvalune::test::TempFolder folder;
        auto app = fakeInstall(folder / "prefix", c.helper, c.entry);
        auto config = folder / "config";
        // The three checks share one expected value: whatever isPackaged denies, setEnabled must
        // refuse, and no file may appear.
        EXPECT_EQ(LaunchAtLogin::isPackaged(app), c.packaged);
        EXPECT_EQ(LaunchAtLogin::setEnabled(true, app, config, {}), c.packaged);
        EXPECT_EQ(fs::exists(config / "autostart" / LaunchAtLogin::entryName), c.packaged);
    }
    // Installed, but run from elsewhere than its bin folder.
    corvalune::test::TempFolder folder;
    // The tree is complete here, so only the program's place in it can make the answer false. No
    // program file is created at that place.
    fakeInstall(folder / "prefix", true);
    fs::create_directories(folder / "prefix" / "libexec" / "tools");
    EXPECT_FALSE(LaunchAtLogin::isPackaged(folder / "prefix" / "libexec" / "tools" / "corvalune-terminal"));
}

TEST(LaunchAtLogin, ExecValueTable)
{
    // Two layers of escaping add up. For /a$b/c the quoting gives \$ and the key file then doubles
    // the backslash, giving \\$; a backslash in the path ends up as four. A percent sign is only
    // doubled. Paths with a newline or a tab get no value at all.
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {"/usr/bin/corvalune-terminal", "\"/usr/bin/corvalune-terminal\""},
        {"/opt/my apps/bin/c", "\"/opt/my apps/bin/c\""},
        {"/a$b/c", "\"/a\\\\$b/c\""},
        {"/a%b", "\"/a%%b\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/a\nb", std::nullopt},
        {"/a\tb", std::nullopt},
    };
    for (const auto& [path, value] : rows) EXPECT_EQ(LaunchAtLogin::execValue(path), value) << path;
}

// Both trees carry the desktop entry, so the helper alone decides between the two results. An
// empty path falls to the same result as a missing helper.
TEST(NotchNeighbour, ClassifyByHelperBesideTheExecutable)
{
    corvalune::test::TempFolder folder;
    EXPECT_EQ(NotchNeighbours::classify(fakeInstall(folder / "a", true)), NotchNeighbour::allInOne);
    EXPECT_EQ(NotchNeighbours::classify(fakeInstall(folder / "m", false)), NotchNeighbour::music);
    EXPECT_EQ(NotchNeighbours::classify(""), NotchNeighbour::music);
}

} // namespace
} // namespace corvalune::app
