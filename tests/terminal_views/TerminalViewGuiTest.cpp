// The engine-backed terminal view and its container on a real display (Xvfb): first grid and debounced
// size reports, input, titles and folders (also while no container shows the view), clipboard writes by
// programs and refused reads, replayed output that must not ring or write again, the link policy, focus
// that waits for a window, and the container's margin and borrowing rules.

#include "Corvalune/terminal/TerminalContainerView.hpp"
#include "Corvalune/terminal/ViravIrezivivView.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace corvalune {
namespace {

// Runs the main loop until `done` holds or `limit` passes; returns whether it held.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    // A steady clock keeps a change of the system time from stretching or cutting the wait. The
    // condition is tested before the deadline and before the loop turns, so one that already holds
    // returns true at once, without handling any event.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // FALSE makes the turn non-blocking; a blocking one could sleep past the deadline when no
        // event comes. The short sleep after it keeps the wait from using a whole core.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// A condition that never holds makes spinUntil run its full time. Tests use this to show that
// nothing more arrives.
void spinFor(std::chrono::milliseconds span)
{
    spinUntil([] { return false; }, span);
}

// The bytes are taken from the string's own storage. A temporary passed here lives until the whole
// call has ended, which is long enough for feed(bytes(...)).
ByteView bytes(const std::string& s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

std::string clipboardText()
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // GTK runs the main loop while it waits for the owner's answer, so callbacks of the view can
    // fire inside this call. It returns null when there is no text, and otherwise a copy that the
    // caller has to free.
    char* text = gtk_clipboard_wait_for_text(clipboard);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

void setClipboard(const std::string& text)
{
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
}

// Every callback of the view only records what it was given, and the tests then compare these
// records. Some reports arrive during the call that causes them and others on a later turn of the
// main loop, which is why many checks spin first.
class TerminalViewGui : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The checking form returns false without a display, where gtk_init would end the process.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        // No Gtk::Main object is made here, so gtkmm's wrappers have to be set up by hand before
        // the first container or window.
        Gtk::Main::init_gtkmm_internals();
    }

    void SetUp() override
    {
        view = std::make_shared<ViravIrezivivView>(TerminalViewOptions{{"Monospace", 12}, CursorStyle::blinkBlock, 10000});
        view->onResize = [this](TermProtocol::Size s) { resizes.push_back(s); };
        view->onInput = [this](const Bytes& b) { input.append(b.begin(), b.end()); };
        view->onTitle = [this](const std::string& t) { titles.push_back(t); };
        view->onDirectory = [this](const std::optional<std::string>& d) { folders.push_back(d); };
        view->onBell = [this] { ++bells; };
        view->onEngage = [this] { ++engages; };
    }

    // The container is a field and not owned by the window, so it gives back the view and is taken
    // out before the window is deleted. The view goes next, while the records its callbacks write
    // to still exist: it is declared first and would otherwise be destroyed after them.
    void TearDown() override
    {
        if (window) {
            container.releaseTerminal();
            window->remove();
            delete window;
        }
        view.reset();
        // The opener is shared by all views, and a test's lambda may refer to its own local list.
        // Clearing it keeps such a lambda from outliving the test.
        ViravIrezivivView::linkOpener() = nullptr;
    }

    // A window of the given size holding the container, which hosts the view.
    void showInWindow(int width, int height)
    {
        window = new Gtk::Window();
        window->set_default_size(width, height);
        window->add(container);
        container.host(view);
        window->show_all();
        // Showing a window only starts the work; the grid follows once the window is mapped and
        // the container has its width.
        spinUntil([&] { return window->get_mapped() && container.get_allocated_width() == width; });
    }

    std::shared_ptr<ViravIrezivivView> view;
    TerminalContainerView container;
    // Null until a test makes a window. A test that deletes the window itself must set this back
    // to null, or TearDown would delete it again.
    Gtk::Window* window = nullptr;
    std::vector<TermProtocol::Size> resizes;
    std::string input;
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> folders;
    int bells = 0;
    int engages = 0;
};

TEST_F(TerminalViewGui, StartsAt80x24AndReportsItOnEnteringAWindow)
{
    EXPECT_EQ(view->gridSize().cols, 80);
    EXPECT_EQ(view->gridSize().rows, 24);
    EXPECT_FALSE(view->isInWindow());
    window = new Gtk::Window();
    window->set_default_size(600, 300);
    window->add(container);
    container.host(view);  // anchored: the size goes out at once
    // front() on an empty vector is undefined, so the test stops here if nothing was reported.
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.front().cols, 80);
    EXPECT_EQ(resizes.front().rows, 24);
    EXPECT_TRUE(view->isInWindow());
    window->show_all();
    // Laid out, the grid follows the 588 × 288 frame, reported once after the debounce.
    ASSERT_TRUE(spinUntil([&] { return resizes.size() >= 2; }));
    auto last = resizes.back();
    // The cell size depends on the installed font, so the report is compared with the engine's own
    // grid and not with fixed numbers.
    EXPECT_EQ(last.cols, vte_terminal_get_column_count(view->terminal()));
    EXPECT_EQ(last.rows, vte_terminal_get_row_count(view->terminal()));
    EXPECT_NE(last.cols, 80);
    // Waits beyond the debounce, so that a third report would have had time to arrive.
    spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(resizes.size(), 2u);
}

TEST_F(TerminalViewGui, ABurstOfSizesGivesOneReportWithTheLastSize)
{
    showInWindow(600, 300);
    // The layout itself leaves a report waiting. It has to go out first, or it would mix with the
    // burst below.
    ASSERT_TRUE(spinUntil([&] { return !view->hasPendingResize(); }));
    resizes.clear();
    auto now = view->gridSize();
    // The sizes are handed in directly, as if the engine had changed its grid three times within
    // one turn of the loop. Only 102 × 32 may come out.
    view->gridSizeChanged(100, 30);
    view->gridSizeChanged(101, 31);
    view->gridSizeChanged(102, 32);
    EXPECT_TRUE(resizes.empty());
    ASSERT_TRUE(spinUntil([&] { return !resizes.empty(); }));
    spinFor(std::chrono::milliseconds(300));
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].cols, 102);
    EXPECT_EQ(resizes[0].rows, 32);

    // Back to the same size: nothing.
    view->gridSizeChanged(102, 32);
    // 102 × 32 is what was last reported, so not even a timer is started.
    EXPECT_FALSE(view->hasPendingResize());
    (void)now;
}

TEST_F(TerminalViewGui, AReportDueAfterTheViewIsGoneDoesNothing)
{
    // 90 × 20 differs from the starting 80 × 24, so a report is really waiting when the view goes.
    view->gridSizeChanged(90, 20);
    EXPECT_TRUE(view->hasPendingResize());
    // No container holds the view, so this drops its last owner while the timer is still due.
    view.reset();
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(resizes.empty());
}

TEST_F(TerminalViewGui, TypedBytesAndEngineRepliesGoOutAsInput)
{
    showInWindow(600, 300);
    // The engine passes these bytes on within the call, so they can be checked without turning the
    // loop.
    vte_terminal_feed_child(view->terminal(), "ls\r", 3);
    EXPECT_EQ(input, "ls\r");
    input.clear();
    view->feed(bytes("\x1b[c"));  // device attributes: the engine answers
    ASSERT_TRUE(spinUntil([&] { return !input.empty(); }));
    // rfind with position 0 tests for a prefix. The numbers after it depend on the engine and are
    // left open.
    EXPECT_EQ(input.rfind("\x1b[?", 0), 0u) << input;
}

TEST_F(TerminalViewGui, TitlesAndFoldersArriveEvenWhileNoContainerShowsTheView)
{
    ASSERT_FALSE(view->isInWindow());
    // This sequence ends with a bell character, the folder ones below with escape and backslash;
    // both endings have to be understood.
    view->feed(bytes("\x1b]2;hello\x07"));
    ASSERT_TRUE(spinUntil([&] { return !titles.empty(); }));
    EXPECT_EQ(titles.back(), "hello");
    view->feed(bytes("\x1b]7;file://localhost/tmp\x1b\\"));
    ASSERT_TRUE(spinUntil([&] { return !folders.empty(); }));
    EXPECT_EQ(folders.back(), std::optional<std::string>("/tmp"));
    view->feed(bytes("\x1b]7;file://localhost/\x1b\\"));
    // One folder is already recorded, so waiting for a non-empty list would return before the new
    // one arrived.
    ASSERT_TRUE(spinUntil([&] { return folders.size() >= 2; }));
    EXPECT_EQ(folders.back(), std::optional<std::string>("/"));
}

TEST_F(TerminalViewGui, OutputFedWhileHiddenIsThereWhenShown)
{
    std::string lines;
    // A line feed alone moves down without going back to the first column, so each line needs the
    // carriage return too. 200 lines are far more than the 24 rows of the hidden grid, which
    // pushes the early ones into the scrollback.
    for (int i = 1; i <= 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
    view->feed(bytes(lines));
    spinFor(std::chrono::milliseconds(200));
    showInWindow(600, 300);
    ASSERT_TRUE(spinUntil([&] { return view->visibleText().find("line 200") != std::string::npos; }));
    // Shown, hidden again and shown: the text is still there.
    container.releaseTerminal();
    EXPECT_FALSE(view->isInWindow());
    container.host(view);
    EXPECT_NE(view->visibleText().find("line 200"), std::string::npos);
    char* early = vte_terminal_get_text_range(view->terminal(), 0, 0, 0, 40, nullptr, nullptr, nullptr);
    std::string first = early ? early : "";
    g_free(early);
    EXPECT_NE(first.find("line 1"), std::string::npos) << first;  // row 0 lies in the scrollback
}

TEST_F(TerminalViewGui, ProgramsWriteTheClipboardButNeverReadIt)
{
    setClipboard("before");
    // The sequence is cut in the middle of its payload, as a read from a program may cut it, so
    // the first part has to be kept until the second arrives.
    view->feed(bytes("\x1b]52;c;aGVs"));
    view->feed(bytes("bG8=\x07"));
    EXPECT_EQ(clipboardText(), "hello");

    // Bytes that are not valid text leave the clipboard as it was; they neither clear it nor
    // replace it.
    view->feed(bytes("\x1b]52;c;/w==\x07"));  // not UTF-8
    EXPECT_EQ(clipboardText(), "hello");

    showInWindow(600, 300);
    input.clear();
    // A question mark in place of data asks the terminal to send the clipboard back. An answer
    // would show up as input, perhaps on a later turn, hence the wait before the check.
    view->feed(bytes("\x1b]52;c;?\x07"));
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(input, "");
    EXPECT_EQ(clipboardText(), "hello");
}

TEST_F(TerminalViewGui, ReplayedOutputNeitherRingsNorWritesTheClipboard)
{
    showInWindow(600, 300);
    setClipboard("mine");
    view->beginReplay();
    // The title comes last on purpose: once it has arrived, the engine has also worked through the
    // bell before it, so zero bells means silenced and not merely late.
    view->feed(bytes("old\x07 \x1b]52;c;b2xk\x07 \x1b]0;old title\x07"));
    ASSERT_TRUE(spinUntil([&] { return !titles.empty(); }));  // the replay itself is shown
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(bells, 0);
    EXPECT_EQ(clipboardText(), "mine");
    // By now the old bytes have been processed. Ending the replay earlier could let the engine
    // ring for them after the silence was lifted.
    view->endReplay();
    view->feed(bytes("new\x07"));
    ASSERT_TRUE(spinUntil([&] { return bells == 1; }));
    view->feed(bytes("\x1b]52;c;bmV3\x07"));
    EXPECT_EQ(clipboardText(), "new");
}

// Only web and file links pass, whatever the case of the scheme. Anything else, a bare host name
// included, is refused before the opener is reached.
TEST_F(TerminalViewGui, LinkPolicy)
{
    struct Row {
        const char* link;
        bool opens;
    };
    const Row rows[] = {
        {"https://example.com/", true}, {"HTTP://EXAMPLE.COM/", true}, {"file:///tmp", true},
        {"mailto:a@b.c", false},        {"ssh://host", false},         {"myapp://x", false},
        {"example.com", false},         {"not a url at all", false},   {"", false},
    };
    std::vector<std::string> opened;
    // Records the links in place of opening them, so the test starts no browser.
    ViravIrezivivView::linkOpener() = [&](const std::string& uri) { opened.push_back(uri); };
    for (const auto& row : rows) {
        opened.clear();
        EXPECT_EQ(view->openLink(row.link), row.opens) << row.link;
        // The returned value and the call must agree: exactly one opening for a link that passes,
        // none for a refused one.
        EXPECT_EQ(opened.size(), row.opens ? 1u : 0u) << row.link;
    }
}

TEST_F(TerminalViewGui, FileLinksNeverHandAProgramToItsHandler)
{
    // The process id in the name keeps runs at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("cvv-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "x";
    std::ofstream(dir / "run.sh") << "#!/bin/sh\n";
    // The execute permission marks this file as a program; the desktop entry below gets none and
    // has to be recognised without it.
    std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
    std::ofstream(dir / "app.desktop") << "[Desktop Entry]\n";
    const std::string d = dir.string();
    EXPECT_EQ(ViravIrezivivView::localFileTarget("file://" + d + "/notes.txt"), d + "/notes.txt");
    // A folder opens as itself, although folders carry the execute permission too.
    EXPECT_EQ(ViravIrezivivView::localFileTarget("file://" + d), d);
    // For a program the answer is the folder around it, so the user sees the file and nothing
    // runs.
    EXPECT_EQ(ViravIrezivivView::localFileTarget("file://" + d + "/run.sh"), d);
    EXPECT_EQ(ViravIrezivivView::localFileTarget("file://" + d + "/app.desktop"), d);
    EXPECT_EQ(ViravIrezivivView::localFileTarget("file://localhost" + d + "/notes.txt"), d + "/notes.txt");
    // The path exists on this machine, but the link names another host, so it must not be taken
    // for the local file.
    EXPECT_EQ(ViravIrezivivView::localFileTarget("file://elsewhere.example" + d + "/notes.txt"), "");
    EXPECT_EQ(ViravIrezivivView::localFileTarget("file://" + d + "/missing"), "");
    std::filesystem::remove_all(dir);
}

TEST_F(TerminalViewGui, FocusWaitsForAWindow)
{
    // Outside a window there is nothing to focus, so the view only remembers the wish and settles
    // it after it has entered one.
    view->takeFocus();
    EXPECT_TRUE(view->wantsFocus());
    showInWindow(600, 300);
    // Taken on a later turn of the loop.
    EXPECT_TRUE(spinUntil([&] { return !view->wantsFocus() && gtk_widget_has_focus(view->widget()); }));

    // A wish made while out of a window is dropped when the view leaves its window first.
    container.releaseTerminal();
    view->takeFocus();
    EXPECT_TRUE(view->wantsFocus());
    TerminalContainerView other;
    EXPECT_FALSE(view->isInWindow());
    other.host(view);  // a container in no window: still no window
    // Being hosted is not enough: without a window the wish is neither granted nor forgotten.
    EXPECT_TRUE(view->wantsFocus());
    other.releaseTerminal();
}

TEST_F(TerminalViewGui, ContainerKeepsASixPointMarginAndBorrowsTheView)
{
    Gdk::Rectangle previous(3, 4, 100, 50);
    // At 150 points wide the container keeps the previous rectangle, whatever its height, where
    // the larger size below gives a new one.
    auto small = TerminalContainerView::placement(150, 400, previous);
    EXPECT_EQ(small.get_x(), 3);
    EXPECT_EQ(small.get_width(), 100);
    auto big = TerminalContainerView::placement(600, 300, previous);
    EXPECT_EQ(big.get_x(), 6);
    EXPECT_EQ(big.get_y(), 6);
    // The margin is taken from both sides: 600 - 12 = 588 and 300 - 12 = 288.
    EXPECT_EQ(big.get_width(), 588);
    EXPECT_EQ(big.get_height(), 288);

    showInWindow(600, 300);
    GtkAllocation a;
    gtk_widget_get_allocation(view->widget(), &a);
    EXPECT_EQ(a.x, 6);
    EXPECT_EQ(a.y, 6);
    EXPECT_EQ(a.width, 588);
    EXPECT_EQ(a.height, 288);

    // A second view takes the container; the first goes back to its tab and lives on.
    auto second = std::make_shared<ViravIrezivivView>(TerminalViewOptions{});
    // Hosting a second view lets go of the first without a call to releaseTerminal.
    container.host(second);
    EXPECT_FALSE(view->isInWindow());
    EXPECT_TRUE(second->isInWindow());
    EXPECT_EQ(view->host(), nullptr);
    view->feed(bytes("still alive"));
    container.host(view);
    EXPECT_TRUE(spinUntil([&] { return view->visibleText().find("still alive") != std::string::npos; }, std::chrono::seconds(2))) << "[" << view->visibleText() << "]" << vte_terminal_get_row_count(view->terminal()) << "x" << vte_terminal_get_column_count(view->terminal());

    // Destroying the window destroys the container's children; the borrowed view must survive it.
    auto* w = window;
    window = nullptr;
    w->remove();
    delete w;
    auto* doomed = new TerminalContainerView();
    auto* holder = new Gtk::Window();
    holder->add(*doomed);
    // The view is still hosted by the fixture's container, so this also shows that a new container
    // can take it straight from another.
    doomed->host(view);
    EXPECT_TRUE(view->isInWindow());
    // GTK destroys a window together with its children. The container has to hand the view out
    // before that reaches it, or the shared pointer would be left with a destroyed widget.
    gtk_widget_destroy(GTK_WIDGET(holder->gobj()));
    delete holder;
    delete doomed;
    EXPECT_FALSE(view->isInWindow());
    view->feed(bytes(" and after"));
    // Declared before the window, so the window is destroyed first and never outlives the
    // container it holds.
    TerminalContainerView again;
    Gtk::Window last;
    last.add(again);
    again.host(view);
    last.show_all();
    EXPECT_TRUE(spinUntil([&] { return view->visibleText().find("and after") != std::string::npos; }));
    again.releaseTerminal();
}

TEST_F(TerminalViewGui, AClickTakesFocusAndEngagesOncePerPress)
{
    showInWindow(600, 300);
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event drops a reference to its window, so the event is given one of its own.
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view->widget())));
    press->button.button = 1;
    press->button.x = 20;
    press->button.y = 20;
    press->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    // The event is delivered within this call, so the count can be checked right after it.
    gtk_widget_event(view->widget(), press);
    EXPECT_EQ(engages, 1);
    press->type = GDK_2BUTTON_PRESS;
    gtk_widget_event(view->widget(), press);
    EXPECT_EQ(engages, 1);  // the double click's second event is the same press
    gdk_event_free(press);
}

} // namespace
} // namespace corvalune
