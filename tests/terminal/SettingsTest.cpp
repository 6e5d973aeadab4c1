// Terminal preferences, themes, tab labels and the shell environment.

#include "Fakes.hpp"

#include <gmock/gmock.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

namespace corvalune::app::test {
namespace {

using Prefs = TerminalPreferences;

// A settings file in its own temporary folder plus a count of change notifications. The member
// order matters: observer is initialised last because it needs center, and its callback writes to
// posts. That callback holds this, so a Store must stay where it was built.
struct Store {
    TempDir dir;
    NotificationCenter center;
    int posts = 0;
    sigc::connection observer = center.observe("corvalune.preferences.didChange", [this] { ++posts; });
    std::filesystem::path file() const { return dir.path() / "settings.json"; }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // UserDefaults opens the file. Tests that need stored values call this before they build one.
    void write(const std::string& json) const { std::ofstream(file()) << json; }
};

TEST(TerminalPreferences, FreshStoreHoldsTheDefaultsAndWritesNothing)
{
    Store s;
    UserDefaults defaults(s.file());
    Prefs p(defaults, s.center);
    EXPECT_EQ(p.hoverTarget.get(), Prefs::HoverTarget::terminal);
    EXPECT_EQ(p.width.get(), 760);
    EXPECT_EQ(p.height.get(), 440);
    EXPECT_EQ(p.fontName.get(), "Monospace");
    EXPECT_EQ(p.fontSize.get(), 12);
    EXPECT_EQ(p.themeID.get(), "notch");
    EXPECT_EQ(p.cursorShape.get(), Prefs::CursorShape::block);
    EXPECT_TRUE(p.cursorBlink.get());
    EXPECT_EQ(p.scrollback.get(), 10000);
    EXPECT_TRUE(p.optionAsMeta.get());
    EXPECT_EQ(p.startDirectory.get(), "~");
    EXPECT_EQ(p.shellOverride.get(), "");
    EXPECT_TRUE(p.focusOnOpen.get());
    EXPECT_FALSE(p.phoneAccess.get());
    EXPECT_FALSE(p.phoneAnywhere.get());
    EXPECT_EQ(p.modeHotKey.get(), Prefs::HotKeyPreset::controlSpace);
    // Loading alone must be silent: no notification, and no file created just because the defaults
    // were read.
    EXPECT_EQ(s.posts, 0);
    EXPECT_FALSE(std::filesystem::exists(s.file()));
    // One registered default for each of the sixteen preferences checked above. A new preference
    // has to raise this number.
    EXPECT_EQ(Prefs::registeredDefaults().size(), 16u);
}

TEST(TerminalPreferences, HoverTargetIsPinnedToTheTerminal)
{
    Store s;
    // A stored value other than "terminal" is overridden on load, and an assignment is turned back
    // in the same way.
    s.write(R"({"terminal.hoverTarget":"player"})");
    UserDefaults defaults(s.file());
    Prefs p(defaults, s.center);
    EXPECT_EQ(p.hoverTarget.get(), Prefs::HoverTarget::terminal);
    p.hoverTarget = Prefs::HoverTarget::player;
    EXPECT_EQ(p.hoverTarget.get(), Prefs::HoverTarget::terminal);
    EXPECT_EQ(defaults.stringForKey("terminal.hoverTarget"), "terminal");
    // The refused assignment still writes and posts once, while correcting the loaded value posts
    // nothing.
    EXPECT_EQ(s.posts, 1);
}

TEST(TerminalPreferences, EveryAssignmentWritesAndPosts)
{
    Store s;
    UserDefaults defaults(s.file());
    Prefs p(defaults, s.center);
    p.themeID = "notch"; // the same value still writes
    EXPECT_EQ(s.posts, 1);
    p.cursorShape = Prefs::CursorShape::underline;
    p.modeHotKey = Prefs::HotKeyPreset::off;
    p.scrollback = 0;
    p.fontSize = 30;
    // One post for the unchanged theme and one for each of the four assignments after it. Equal
    // values are not filtered out, so an observer may be called when nothing differs.
    EXPECT_EQ(s.posts, 5);
    // A second UserDefaults on the same file sees only what reached the disk, which shows that an
    // assignment is written through without a separate save call.
    UserDefaults reread(s.file());
    EXPECT_EQ(reread.stringForKey("terminal.theme"), "notch");
    EXPECT_EQ(reread.stringForKey("terminal.cursorShape"), "underline");
    EXPECT_EQ(reread.stringForKey("terminal.modeHotKey"), "off");
    EXPECT_EQ(reread.integerForKey("terminal.scrollback"), 0);
    EXPECT_EQ(reread.doubleForKey("terminal.fontSize"), 30);
    Prefs again(reread, s.center);
    EXPECT_EQ(again.cursorShape.get(), Prefs::CursorShape::underline);
    EXPECT_EQ(again.fontSize.get(), 30) << "stored unclamped";
}

TEST(TerminalPreferences, LoadingIsExactAboutTexts)
{
    Store s;
    // Texts must match exactly, including case, so "Bar" and "Off" are unknown. A number or a null
    // where a text belongs is ignored as well. Each of the four falls back to its default.
    s.write(
        R"({"terminal.cursorShape":"Bar","terminal.modeHotKey":"Off","terminal.theme":5,"terminal.fontName":null})");
    UserDefaults defaults(s.file());
    Prefs p(defaults, s.center);
    EXPECT_EQ(p.cursorShape.get(), Prefs::CursorShape::block);
    EXPECT_EQ(p.modeHotKey.get(), Prefs::HotKeyPreset::controlSpace);
    EXPECT_EQ(p.themeID.get(), "notch");
    EXPECT_EQ(p.fontName.get(), "Monospace");
}

TEST(TerminalPreferences, SizeAndFontAreClampedWhereRead)
{
    Store s;
    UserDefaults defaults(s.file());
    Prefs p(defaults, s.center);
    struct SizeCase {
        double width, height, w, h;
    };
    // Width and height are limited separately: 2000 by 100 becomes 1400 by 260, and 300 by 1000
    // becomes 520 by 900. A size inside both ranges passes unchanged.
    for (auto c : {SizeCase{2000, 100, 1400, 260}, SizeCase{300, 1000, 520, 900}, SizeCase{800, 500, 800, 500}}) {
        p.width = c.width;
        p.height = c.height;
        EXPECT_EQ(p.size(), (Prefs::Size{c.w, c.h}));
    }
    struct FontCase {
        double stored, used;
    };
    // The limits apply only to the font that is handed out. A stored 30 is used as 24 and a stored
    // 4 as 9, while the preference itself keeps the number that was assigned.
    for (auto c : {FontCase{30, 24}, FontCase{4, 9}, FontCase{13.5, 13.5}}) {
        p.fontSize = c.stored;
        EXPECT_EQ(p.font().size, c.used);
        EXPECT_EQ(p.fontSize.get(), c.stored);
    }
    p.fontName = "No Such Font Family 1234";
    EXPECT_EQ(p.font().family, "Monospace");
    p.fontName = "SF Mono";
    EXPECT_EQ(p.font().family, "Monospace");
    p.fontName = "DejaVu Sans Mono";
    // Checked only where the family is installed, since otherwise the fallback would rightly
    // answer "Monospace".
    if (Prefs::hasFontFamily("DejaVu Sans Mono")) {
        EXPECT_EQ(p.font().family, "DejaVu Sans Mono");
    }
    // The loop above left 13.5 behind. A whole size is set here because the description must end
    // in "12", without decimals.
    p.fontSize = 12;
    EXPECT_EQ(p.font().description(), p.font().family + " 12");
}

TEST(TerminalTheme, BuiltInThemes)
{
    const auto& all = TerminalTheme::all();
    // This must stop the test on failure, because the lines below index up to all[2].
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "notch");
    EXPECT_EQ(all[0].name, "Darev");
    EXPECT_EQ(all[1].name, "Midnight");
    EXPECT_EQ(all[2].id, "solarized-dark");
    EXPECT_EQ(all[2].name, "Solarized Dark");
    EXPECT_EQ(all[2].background, "#002B36");
    EXPECT_EQ(all[2].ansi[9], "#CB4B16");
    // Lookup goes by id, not by display name. "Midnight" is a name, so it is unknown here and
    // gives the first theme, just as an empty id does.
    EXPECT_EQ(TerminalTheme::named("Midnight").id, "notch");
    EXPECT_EQ(TerminalTheme::named("").id, "notch");
    EXPECT_EQ(TerminalTheme::named("solarized-dark"), all[2]);
    for (const auto& theme : all) {
        // Sixteen entries are required, so code may index ansi with any value from 0 to 15. Each
        // colour must also parse, because rgb() gives no value for a malformed text.
        ASSERT_EQ(theme.ansi.size(), 16u);
        for (const auto& text : theme.ansi) EXPECT_TRUE(TerminalTheme::rgb(text)) << text;
        for (const auto& text : {theme.background, theme.foreground, theme.cursor, theme.selection})
            EXPECT_TRUE(TerminalTheme::rgb(text)) << text;
    }
}

TEST(TerminalTheme, ColourTexts)
{
    using RGB = TerminalTheme::RGB;
    // Each pair of hex digits is one channel: 3B is 3*16+11 = 59, 3F is 63 and 58 is 88. The '#'
    // is optional, case does not matter, and blanks around the text are dropped.
    EXPECT_EQ(TerminalTheme::rgb("#3B3F58"), (RGB{59, 63, 88}));
    EXPECT_EQ(TerminalTheme::rgb("3b3f58"), (RGB{59, 63, 88}));
    EXPECT_EQ(TerminalTheme::rgb(" \t#000000 "), (RGB{0, 0, 0}));
    // Exactly six hex digits are needed. "+12345" and "12 456" have six characters too, so
    // checking the length alone, or using a number parser that takes a sign, would let them
    // through.
    for (const char* bad : {"#FFF", "#1234567", "#12345G", "+12345", "", "#", "12 456"})
        EXPECT_FALSE(TerminalTheme::rgb(bad)) << bad;
}

TEST(TerminalTabLabel, Examples)
{
    const std::string home = "/Users/me";
    using L = TerminalTabLabel;
    using O = std::optional<std::string>;
    // The inputs for one tab, each of which may be absent, and the label they must give.
    struct Case {
        O program, directory, conversation;
        L label;
    };
    // With a shell in front the folder is the title: its last component, "~" for the home folder,
    // or "/" for the root. Another program takes the title and moves the folder to the second
    // field. The conversation replaces the title only for claude, trimmed, and only if something
    // other than blanks is left, so the bash row ignores it.
    const std::vector<Case> cases{
        {{}, {}, {}, {"shell", {}, "terminal"}},
        {"-zsh", home, {}, {"~", {}, "terminal"}},
        {"zsh", "/", {}, {"/", {}, "terminal"}},
        {"zsh", "/Users/me/src/", {}, {"src", {}, "terminal"}},
        {"zsh", "/Users/me/", {}, {"~", {}, "terminal"}},
        {"zsh", {}, {}, {"zsh", {}, "terminal"}},
        {"/opt/homebrew/bin/NVIM", "/Users/me/notes", {}, {"Neovim", "notes", "pencil.line"}},
        {"claude", "/Users/me/app", "Fix the login bug\n", {"Fix the login bug", "app", "sparkle"}},
        {"claude", "/Users/me/app", "   ", {"Claude Code", "app", "sparkle"}},
        {"cargo", {}, {}, {"cargo", {}, "chevron.left.forwardslash.chevron.right"}},
        {"bash", "/tmp", "A conversation", {"tmp", {}, "terminal"}},
        {"python3", "/tmp", {}, {"Python", "tmp", "chevron.left.forwardslash.chevron.right"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L::make(c.program, c.directory, c.conversation, home), c.label) << c.program.value_or("none");
    // symbolFor() gives a shell the same symbol as any unlisted command. The "terminal" symbol in
    // the rows above is therefore decided in make(), not here.
    EXPECT_EQ(L::symbolFor("zsh"), "chevron.left.forwardslash.chevron.right");
    EXPECT_EQ(L::symbolFor("lazygit"), "arrow.triangle.branch");
    EXPECT_EQ(L::symbolFor("mosh"), "network");
}

TEST(TerminalEnvironment, FiltersAndFills)
{
    // A mix of variables to drop, to replace and to keep. Similar names are treated differently:
    // LC_TERMINAL goes but LC_ALL stays, and CLAUDE_CODE_ENTRYPOINT goes but CLAUDE_CONFIG_DIR
    // stays, so a filter on the common prefix would remove too much.
    TerminalEnvironment::Environment base{
        {"CORVALUNE_TAB", "x"},
        {"CORVALUNE_AGENT_SOCKET", "x"},
        {"TERM", "screen"},
        {"TERM_PROGRAM", "tmux"},
        {"TMUX", "x"},
        {"TMUX_PANE", "%1"},
        {"LC_TERMINAL", "x"},
        {"LC_TERMINAL_VERSION", "x"},
        {"LC_ALL", "C"},
        {"LC_CTYPE", "C"},
        {"CLAUDECODE", "1"},
        {"CLAUDE_CODE_ENTRYPOINT", "x"},
        {"CLAUDE_AGENT_X", "x"},
        {"CLAUDE_CONFIG_DIR", "/c"},
        {"__CF_USER_TEXT_ENCODING", "x"},
        {"KITTY_WINDOW_ID", "1"},
        {"WEZTERM_PANE", "1"},
        {"ITERM_PROFILE", "x"},
        {"LANG", ""},
        {"EDITOR", "a=b\nc"},
    };
    auto env = TerminalEnvironment::environment(base, "/bin/sh", "1.2");
    // Uses count() because env[gone] would insert the very key whose absence is being checked.
    for (const char* gone : {"CORVALUNE_TAB", "CORVALUNE_AGENT_SOCKET", "TMUX", "TMUX_PANE", "LC_TERMINAL",
                             "LC_TERMINAL_VERSION", "CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_AGENT_X",
                             "__CF_USER_TEXT_ENCODING", "KITTY_WINDOW_ID", "WEZTERM_PANE", "ITERM_PROFILE"})
        EXPECT_EQ(env.count(gone), 0u) << gone;
    EXPECT_EQ(env["LC_ALL"], "C");
    EXPECT_EQ(env["LC_CTYPE"], "C");
    EXPECT_EQ(env["CLAUDE_CONFIG_DIR"], "/c");
    // TERM and TERM_PROGRAM are replaced whatever the parent had, since "screen" and "tmux"
    // describe the terminal outside, not this one.
    EXPECT_EQ(env["TERM"], "xterm-256color");
    EXPECT_EQ(env["COLORTERM"], "truecolor");
    EXPECT_EQ(env["TERM_PROGRAM"], "Corvalune");
    EXPECT_EQ(env["TERM_PROGRAM_VERSION"], "1.2");
    EXPECT_EQ(env["SHELL"], "/bin/sh");
    // The base has no PATH, so a default is filled in. The second environment below shows that a
    // PATH already present wins.
    EXPECT_EQ(env["PATH"], "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_FALSE(env["USER"].empty());
    EXPECT_EQ(env["USER"], env["LOGNAME"]);
    // The language default is a UTF-8 locale this system has.
    EXPECT_EQ(env["LANG"], TerminalEnvironment::defaultLanguage());
    // newlocale() returns null for a locale the system lacks. EXPECT_TRUE does not stop the test,
    // hence the check before freeing.
    locale_t probe = newlocale(LC_ALL_MASK, env["LANG"].c_str(), static_cast<locale_t>(0));
    EXPECT_TRUE(probe);
    if (probe) freelocale(probe);

    auto kept = TerminalEnvironment::environment({{"LANG", "de_DE.UTF-8"}, {"PATH", "/opt/bin"}}, "/bin/sh", "1");
    EXPECT_EQ(kept["LANG"], "de_DE.UTF-8");
    EXPECT_EQ(kept["PATH"], "/opt/bin");

    auto pairs =
        TerminalEnvironment::pairs({{"TERM_PROGRAM", "a"}, {"TERM", "b"}, {"lower", "c"}, {"EDITOR", "a=b\nc"}});
    // The pairs are sorted by byte value, so upper case comes before lower case. A value may
    // itself contain '=' or a line break and is passed on unchanged; only the first '=' separates
    // name from value.
    EXPECT_EQ(pairs, (std::vector<std::string>{"EDITOR=a=b\nc", "TERM=b", "TERM_PROGRAM=a", "lower=c"}));
    EXPECT_TRUE(TerminalEnvironment::pairs({}).empty());
}

TEST(TerminalEnvironment, ShellAndStartFolder)
{
    TempDir dir;
    auto home = dir.path().string();
    // Copied into a string because the setenv() below may invalidate the pointer that getenv()
    // returned.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    std::filesystem::create_directories(dir.path() / "my shells");
    std::filesystem::create_directories(dir.path() / "work");
    // The blank in the folder name checks that the setting is taken as one path and not split into
    // words.
    auto script = dir.path() / "my shells" / "fancy";
    std::ofstream(script) << "#!/bin/sh\n";
    ::chmod(script.c_str(), 0755);
    // Exists but lacks the execute bit, so it serves as a bad shell and, being a file, also as a
    // bad start folder.
    auto plain = dir.path() / "plain";
    std::ofstream(plain) << "x";
    ::chmod(plain.c_str(), 0644);

    std::string login = TerminalEnvironment::loginShell();
    EXPECT_TRUE(TerminalEnvironment::isExecutableFile(login));
    EXPECT_EQ(TerminalEnvironment::shell("  ~/my shells/fancy\t"), script.string());
    // Blanks and tabs around the path are trimmed but a line break is not. It stays part of the
    // name, no such file exists, and the login shell is used.
    EXPECT_EQ(TerminalEnvironment::shell("~/my shells/fancy\n"), login);
    EXPECT_EQ(TerminalEnvironment::shell(plain.string()), login);
    EXPECT_EQ(TerminalEnvironment::shell("/no/such/shell"), login);
    EXPECT_EQ(TerminalEnvironment::shell(""), login);

    EXPECT_EQ(TerminalEnvironment::startDirectory("~"), home);
    EXPECT_EQ(TerminalEnvironment::startDirectory(" ~/work "), home + "/work");
    EXPECT_EQ(TerminalEnvironment::startDirectory(plain.string()), home);
    EXPECT_EQ(TerminalEnvironment::startDirectory("/no/such/folder"), home);
    EXPECT_EQ(TerminalEnvironment::startDirectory(""), home);
    // "~name" is replaced by that account's home folder, not by $HOME. A tilde counts only at the
    // start of the text.
    EXPECT_EQ(TerminalEnvironment::expandTilde("~root/x"), "/root/x");
    EXPECT_EQ(TerminalEnvironment::expandTilde("a~"), "a~");
    ::setenv("HOME", oldHome.c_str(), 1);
}

TEST(TerminalEnvironment, LoginShellFallsBackToBashThenSh)
{
    // The account's shell, the paths that count as executable, and the shell that must be chosen.
    struct Case {
        std::string account;
        std::set<std::string> executable;
        std::string shell;
    };
    // The order is the account's shell, then bash, then sh. The last row shows that /bin/sh is
    // returned even when nothing is executable, so the caller always gets a path.
    const std::vector<Case> cases{
        {"/usr/bin/zsh", {"/usr/bin/zsh", "/bin/bash", "/bin/sh"}, "/usr/bin/zsh"},
        {"/usr/bin/fish", {"/usr/bin/fish"}, "/usr/bin/fish"},
        {"/usr/bin/zsh", {"/bin/bash", "/bin/sh"}, "/bin/bash"},
        {"", {"/bin/bash", "/bin/sh"}, "/bin/bash"},
        {"/usr/bin/zsh", {"/bin/sh"}, "/bin/sh"},
        {"", {}, "/bin/sh"},
    };
    for (const auto& c : cases) {
        // Replaces the file check, so the result does not depend on the shells installed on the
        // test machine.
        auto isExecutable = [&](const std::string& path) { return c.executable.count(path) > 0; };
        EXPECT_EQ(TerminalEnvironment::loginShell(c.account, isExecutable), c.shell)
            << "account shell '" << c.account << "'";
    }
}

} // namespace
} // namespace corvalune::app::test
