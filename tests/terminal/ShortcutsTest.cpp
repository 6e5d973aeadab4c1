// The terminal's shortcuts and the once-a-second look at each tab's foreground process.

#include "Fakes.hpp"
#include "platform/ProgramNames.hpp"

#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

namespace corvalune::app::test {
namespace {

using TermProtocol::Kind;

// Builds a key press from a key value and modifier letters: C for Control, S for Shift, A for Alt
// and W for Super. Their order does not matter, and an empty text means no modifier.
KeyChord chord(std::uint32_t keyval, std::string mods)
{
    KeyChord c;
    c.keyval = keyval;
    c.control = mods.find('C') != std::string::npos;
    c.shift = mods.find('S') != std::string::npos;
    c.alt = mods.find('A') != std::string::npos;
    c.super = mods.find('W') != std::string::npos;
    return c;
}

// The window check for tests in which the terminal's window has the keyboard: it says yes for
// every view.
bool always(TerminalView*) { return true; }

TEST(Shortcuts, TabSwitchingWraps)
{
    Harness h;
    for (int n : {1, 2, 3}) h.model->newSession(uuid(n), false);
    h.model->select(uuid(3));
    // The third tab is the last one, so the next is the first.
    EXPECT_TRUE(h.model->handleKeyDown(chord(GDK_KEY_Tab, "C"), always));
    EXPECT_EQ(h.model->currentID.get(), uuid(1));
    // GDK reports Shift+Tab as its own key value, GDK_KEY_ISO_Left_Tab, so going backwards has to
    // be matched on that and not on GDK_KEY_Tab.
    EXPECT_TRUE(h.model->handleKeyDown(chord(GDK_KEY_ISO_Left_Tab, "CS"), always));
    EXPECT_EQ(h.model->currentID.get(), uuid(3));
    h.main->drain();
    EXPECT_EQ(h.views[2]->focusCalls, 2);
    // Not consumed: Alt or Super with Control, and plain Tab.
    for (auto c : {chord(GDK_KEY_Tab, "CA"), chord(GDK_KEY_Tab, "W"), chord(GDK_KEY_Tab, "")})
        EXPECT_FALSE(h.model->handleKeyDown(c, always));
}

TEST(Shortcuts, OneTabReselectsItself)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->session(uuid(1))->hasUnseenOutput = true;
    // Drops the messages from opening the tab, so that kinds() lists only what the shortcut sent.
    h.link->sent.clear();
    EXPECT_TRUE(h.model->handleKeyDown(chord(GDK_KEY_Tab, "C"), always));
    // With a single tab the switch lands on the same one, yet it is still a full selection: the
    // focus message goes out again and the unseen mark is cleared.
    EXPECT_EQ(h.link->kinds(), std::vector<Kind>{Kind::focus});
    EXPECT_FALSE(h.model->session(uuid(1))->hasUnseenOutput.get());
}

TEST(Shortcuts, ViewActionsTable)
{
    struct Case {
        std::uint32_t keyval;
        std::string mods;
        bool consumed;
        std::string action;
    };
    // Letters are given in lower case even with Shift. Control and Shift must both be down and
    // neither Alt nor Super may be, or the key is left for the shell.
    const std::vector<Case> cases{
        {'c', "CS", true, "copy"},  {'v', "CS", true, "paste"}, {'a', "CS", true, "selectAll"},
        {'k', "CS", true, "clear"}, {'c', "C", false, ""}, // Ctrl+C belongs to the shell
        {'c', "CSA", false, ""}, // Alt is down
        {'c', "CSW", false, ""}, // Super is down
        {'x', "CS", false, ""},     {')', "CS", false, ""}, // Ctrl+Shift+0 on most layouts
    };
    for (const auto& c : cases) {
        Harness h;
        h.model->newSession(uuid(1), true);
        h.link->sent.clear();
        double before = h.preferences.fontSize.get();
        bool consumed = h.model->handleKeyDown(chord(c.keyval, c.mods), always);
        EXPECT_EQ(consumed, c.consumed) << c.keyval << " " << c.mods;
        if (c.action.empty()) {
            // A key that is not consumed must have no side effect either, neither on the view nor
            // on the font size.
            EXPECT_TRUE(h.views[0]->actions.empty());
            EXPECT_EQ(h.preferences.fontSize.get(), before);
        } else {
            EXPECT_EQ(h.views[0]->actions, std::vector<std::string>{c.action});
        }
        if (c.action == "clear") {
            // Clearing has two halves: the view empties its own text, and the shell receives one
            // form feed, the byte Ctrl+L types. ASSERT is needed because sent[0] is read next.
            ASSERT_EQ(h.link->kinds(), std::vector<Kind>{Kind::input});
            EXPECT_EQ(h.link->sent[0].payload, Bytes{0x0C});
        }
    }
}

TEST(Shortcuts, NewAndCloseTab)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    EXPECT_TRUE(h.model->handleKeyDown(chord('t', "CS"), always));
    ASSERT_EQ(h.order().size(), 2u);
    EXPECT_EQ(h.model->currentID.get(), h.order()[1]);
    h.main->drain();
    EXPECT_EQ(h.views[1]->focusCalls, 1);

    // Leaves one tab, so the Ctrl+Shift+W below closes the last one.
    h.model->close(h.order()[1]);
    h.link->sent.clear();
    EXPECT_TRUE(h.model->handleKeyDown(chord('w', "CS"), always));
    // Closing the last tab by shortcut opens a new one at once, in this order. The list never ends
    // up empty, and the remaining tab has a new id, not the old one.
    EXPECT_EQ(h.link->kinds(), (std::vector<Kind>{Kind::close, Kind::create}));
    ASSERT_EQ(h.order().size(), 1u);
    EXPECT_NE(h.order()[0], uuid(1));
    h.main->drain();
    EXPECT_EQ(h.views.back()->focusCalls, 1);
}

TEST(Shortcuts, FontSizeSteps)
{
    struct Case {
        double stored;
        std::uint32_t keyval;
        std::string mods;
        double result;
    };
    // The stored size is first brought into 9 to 24 and then stepped by 1 within those limits: 30
    // becomes 24 and then 23, and 4 becomes 9 and then 10. At either end the step has no effect,
    // and '0' returns to 12.
    const std::vector<Case> cases{
        {12, '=', "C", 13}, {12, '+', "CS", 13}, {24, '=', "C", 24}, {9, '-', "C", 9},
        {15, '0', "C", 12}, {30, '-', "C", 23},  {4, '=', "C", 10},
    };
    for (const auto& c : cases) {
        Harness h;
        h.model->newSession(uuid(1), true);
        h.preferences.fontSize = c.stored;
        // Taken after the assignment above, which may itself have updated the view.
        int applies = h.views[0]->applies;
        EXPECT_TRUE(h.model->handleKeyDown(chord(c.keyval, c.mods), always));
        EXPECT_EQ(h.preferences.fontSize.get(), c.result);
        EXPECT_EQ(h.defaults.doubleForKey("terminal.fontSize"), c.result);
        // A new apply is expected only if the size in use changes. For a stored 24 with '=' the
        // result equals the limited old size, so that row makes no claim about the count.
        if (c.result != std::min(24.0, std::max(9.0, c.stored))) {
            EXPECT_EQ(h.views[0]->applies, applies + 1);
        }
    }
    Harness h;
    h.model->newSession(uuid(1), true);
    EXPECT_FALSE(h.model->handleKeyDown(chord('=', "CA"), always));
    // '+' is accepted with Shift, but '_' is not taken as a minus.
    EXPECT_FALSE(h.model->handleKeyDown(chord('_', "CS"), always));
}

TEST(Shortcuts, KeysOutsideTheTerminalWindowPassUntouched)
{
    Harness h;
    EXPECT_FALSE(h.model->handleKeyDown(chord(GDK_KEY_Tab, "C"), always)) << "no tab";
    h.model->newSession(uuid(1), true);
    auto elsewhere = [](TerminalView*) { return false; };
    EXPECT_FALSE(h.model->handleKeyDown(chord('t', "CS"), elsewhere));
    // A shortcut pressed in another window must neither open a tab nor mark the terminal as
    // engaged.
    EXPECT_FALSE(h.focus.isEngaged);
    EXPECT_EQ(h.order().size(), 1u);
    // An ordinary letter is not consumed, so it still reaches the shell, but it does engage the
    // terminal.
    EXPECT_FALSE(h.model->handleKeyDown(chord('l', ""), always));
    EXPECT_TRUE(h.focus.isEngaged) << "any key typed into the terminal engages it";
}

// After the daemon went away with the tabs, the new-tab keys of the pane's window open a tab again;
// nothing else acts, and keys of another window pass.
TEST(Shortcuts, WithoutTabsOnlyTheNewTabKeysAct)
{
    // One key press with no tab open: whether the pane's window has the keyboard, and whether the
    // key must act.
    struct Row {
        std::uint32_t key;
        const char* mods;
        bool paneWindowIsKey;
        bool acts;
    };
    // Ctrl+Shift+W opens a tab here as well, since there is none to close. The other rows each
    // miss one condition: the window, Shift, the right key, or Alt being up.
    const Row rows[] = {
        {'t', "CS", true, true},         {'w', "CS", true, true},  {'t', "CS", false, false}, {'t', "C", true, false},
        {GDK_KEY_Tab, "C", true, false}, {'c', "CS", true, false}, {'t', "CSA", true, false},
    };
    for (const auto& row : rows) {
        Harness h;
        h.model->newSession(uuid(1), true);
        // Losing the daemon removes the tabs and sets connectionLost, which is the state every row
        // starts from.
        h.model->helperGone();
        ASSERT_TRUE(h.model->connectionLost.get());
        // Records for each call whether the window check was given a null view. With no tab there
        // is no view to ask about, so exactly one call with null is expected.
        std::vector<bool> askedAboutPane;
        auto window = [&](TerminalView* view) {
            askedAboutPane.push_back(view == nullptr);
            return row.paneWindowIsKey;
        };
        EXPECT_EQ(h.model->handleKeyDown(chord(row.key, row.mods), window), row.acts) << row.key << row.mods;
        EXPECT_EQ(askedAboutPane, std::vector<bool>{true}) << row.key << row.mods;
        EXPECT_EQ(h.order().size(), row.acts ? 1u : 0u) << row.key << row.mods;
        EXPECT_EQ(h.model->connectionLost.get(), !row.acts) << "a new tab ends the lost state";
        if (row.acts) {
            h.main->drain();
            EXPECT_EQ(h.views.back()->focusCalls, 1) << "the new tab takes the keyboard";
        }
    }
}

TEST(ProcessPolling, FollowsTheForegroundProcess)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    auto tab = h.model->session(uuid(1));
    EXPECT_EQ(h.main->liveTimers(), 1);

    // The baseline for the next tick. The counter goes up with each look at a process, so an equal
    // count proves that a tab without a pid is skipped.
    int reads = h.processes->reads;
    h.main->tick();
    EXPECT_EQ(h.processes->reads, reads) << "no pid yet: nothing read";

    tab->foregroundPid = 77;
    // The entry holds the executable path, the process name and the working folder.
    h.processes->table[77] = {"/usr/bin/vim", "vim", "/home/tester/src"};
    h.main->tick();
    EXPECT_EQ(tab->program.get(), "vim");
    EXPECT_EQ(tab->directory.get(), "/home/tester/src");
    EXPECT_EQ(tab->label().title, "Vim");

    // A version-named agent executable is named after its tool.
    h.processes->table[77] = {"/home/tester/.local/share/claude/versions/2.1.4", "2.1.4", ""};
    h.main->tick();
    EXPECT_EQ(tab->program.get(), "claude");
    EXPECT_EQ(tab->directory.get(), "/home/tester/src") << "an empty folder keeps the old one";

    // A process that is gone changes nothing.
    h.processes->table.clear();
    h.main->tick();
    EXPECT_EQ(tab->program.get(), "claude");

    // The pid is still set, so only isRunning can stop the reads from here on.
    tab->isRunning = false;
    reads = h.processes->reads;
    h.main->tick();
    EXPECT_EQ(h.processes->reads, reads);
}

TEST(ProcessPolling, TimerStopsWithoutTabsAndStartsAgain)
{
    Harness h;
    h.model->newSession(uuid(1), true);
    h.model->newSession(uuid(2), true);
    EXPECT_EQ(h.main->liveTimers(), 1) << "one timer for any number of tabs";
    h.model->close(uuid(1));
    h.model->close(uuid(2));
    // Closing the last tab does not stop the timer directly. The next tick finds no tabs and ends
    // it, and a later tab starts a new one.
    EXPECT_EQ(h.main->liveTimers(), 1);
    h.main->tick();
    EXPECT_EQ(h.main->liveTimers(), 0);
    EXPECT_FALSE(h.model->processTimerRunning());
    h.model->newSession(uuid(3), true);
    EXPECT_EQ(h.main->liveTimers(), 1);
}

TEST(ProcessReader, ReadsItsOwnProcess)
{
    // The test's own process is certain to exist and to be readable, and its folder is known
    // without the reader.
    ProcProcessReader reader;
    int pid = static_cast<int>(::getpid());
    auto exe = reader.executablePath(pid);
    ASSERT_TRUE(exe);
    EXPECT_EQ(reader.processName(pid), ProgramNames::lastPathComponent(*exe));
    EXPECT_EQ(reader.currentDirectory(pid), std::filesystem::current_path().string());
    // Neither 0 nor a negative number names a process, so both give no value instead of an empty
    // text.
    EXPECT_FALSE(reader.processName(0));
    EXPECT_FALSE(reader.executablePath(-1));
}

} // namespace
} // namespace corvalune::app::test
