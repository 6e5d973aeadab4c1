// The engine-backed terminal view and its container on a real display (Xvfb): first grid and debounced
// size reports, input, titles and folders (also while no container shows the view), clipboard writes by
// programs and refused reads, replayed output that must not ring or write again, the link policy, focus
// that waits for a window, the container's margin and borrowing rules, what Alt types with and without
// Option-as-Meta, and what a tab's drag source hears when its drop is taken or refused.

#include "Corvalune/terminal/TerminalContainerView.hpp"
#include "Corvalune/terminal/TerminalPane.hpp"
#include "Corvalune/terminal/TerminalTab.hpp"
#include "Corvalune/terminal/VteTerminalView.hpp"
#include "support/TempFolder.hpp"
#include "terminal/Fakes.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>

namespace corvalune::app {
namespace {

// Runs the main loop until `done` holds or `limit` passes; returns whether it held.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

void spinFor(std::chrono::milliseconds span)
{
    spinUntil([] { return false; }, span);
}

ByteView bytes(const std::string& s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

std::string clipboardText()
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    char* text = gtk_clipboard_wait_for_text(clipboard);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

void setClipboard(const std::string& text)
{
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
}

class TerminalViewGui : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        Gtk::Main::init_gtkmm_internals();
    }

    void SetUp() override
    {
        view =
            std::make_shared<VteTerminalView>(TerminalViewOptions{{"Monospace", 12}, CursorStyle::blinkBlock, 10000});
        view->onResize = [this](TermProtocol::Size s) { resizes.push_back(s); };
        view->onInput = [this](const Bytes& b) { input.append(b.begin(), b.end()); };
        view->onTitle = [this](const std::string& t) { titles.push_back(t); };
        view->onDirectory = [this](const std::optional<std::string>& d) { folders.push_back(d); };
        view->onBell = [this] { ++bells; };
        view->onEngage = [this] { ++engages; };
    }

    void TearDown() override
    {
        if (window) {
            container.releaseTerminal();
            window->remove();
            delete window;
        }
        view.reset();
        VteTerminalView::linkOpener() = nullptr;
    }

    // A window of the given size holding the container, which hosts the view.
    void showInWindow(int width, int height)
    {
        window = new Gtk::Window();
        window->set_default_size(width, height);
        window->add(container);
        container.host(view);
        window->show_all();
        spinUntil([&] { return window->get_mapped() && container.get_allocated_width() == width; });
    }

    std::shared_ptr<VteTerminalView> view;
    TerminalContainerView container;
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
    container.host(view); // anchored: the size goes out at once
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.front().cols, 80);
    EXPECT_EQ(resizes.front().rows, 24);
    EXPECT_TRUE(view->isInWindow());
    window->show_all();
    // Laid out, the grid follows the 588 × 288 frame, reported once after the debounce.
    ASSERT_TRUE(spinUntil([&] { return resizes.size() >= 2; }));
    auto last = resizes.back();
    EXPECT_EQ(last.cols, vte_terminal_get_column_count(view->terminal()));
    EXPECT_EQ(last.rows, vte_terminal_get_row_count(view->terminal()));
    EXPECT_NE(last.cols, 80);
    spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(resizes.size(), 2u);
}

TEST_F(TerminalViewGui, ABurstOfSizesGivesOneReportWithTheLastSize)
{
    showInWindow(600, 300);
    ASSERT_TRUE(spinUntil([&] { return !view->hasPendingResize(); }));
    resizes.clear();
    auto now = view->gridSize();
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
    EXPECT_FALSE(view->hasPendingResize());
    (void)now;
}

TEST_F(TerminalViewGui, AReportDueAfterTheViewIsGoneDoesNothing)
{
    view->gridSizeChanged(90, 20);
    EXPECT_TRUE(view->hasPendingResize());
    view.reset();
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(resizes.empty());
}

TEST_F(TerminalViewGui, TypedBytesAndEngineRepliesGoOutAsInput)
{
    showInWindow(600, 300);
    vte_terminal_feed_child(view->terminal(), "ls\r", 3);
    EXPECT_EQ(input, "ls\r");
    input.clear();
    view->feed(bytes("\x1b[c")); // device attributes: the engine answers
    ASSERT_TRUE(spinUntil([&] { return !input.empty(); }));
    EXPECT_EQ(input.rfind("\x1b[?", 0), 0u) << input;
}

// A typed key starts the engine's wait for its echo with a NUL: it shows nothing, and it is left out while the
// output so far ends inside a character, which it would cut.
TEST_F(TerminalViewGui, ATypedKeyNeverCutsACharacterThatCameInTwoPieces)
{
    showInWindow(600, 300);
    view->feed(bytes("caf\xc3"));
    vte_terminal_feed_child(view->terminal(), "x", 1);
    view->feed(bytes("\xa9 ok"));
    vte_terminal_feed_child(view->terminal(), "y", 1);
    view->feed(bytes(" done"));
    ASSERT_TRUE(spinUntil([&] { return view->visibleText().find("done") != std::string::npos; }));
    EXPECT_NE(view->visibleText().find("caf\xc3\xa9 ok done"), std::string::npos) << view->visibleText();
    EXPECT_EQ(input, "xy");
}

TEST_F(TerminalViewGui, TitlesAndFoldersArriveEvenWhileNoContainerShowsTheView)
{
    ASSERT_FALSE(view->isInWindow());
    view->feed(bytes("\x1b]2;hello\x07"));
    ASSERT_TRUE(spinUntil([&] { return !titles.empty(); }));
    EXPECT_EQ(titles.back(), "hello");
    view->feed(bytes("\x1b]7;file://localhost/tmp\x1b\\"));
    ASSERT_TRUE(spinUntil([&] { return !folders.empty(); }));
    EXPECT_EQ(folders.back(), std::optional<std::string>("/tmp"));
    view->feed(bytes("\x1b]7;file://localhost/\x1b\\"));
    ASSERT_TRUE(spinUntil([&] { return folders.size() >= 2; }));
    EXPECT_EQ(folders.back(), std::optional<std::string>("/"));
}

TEST_F(TerminalViewGui, OutputFedWhileHiddenIsThereWhenShown)
{
    std::string lines;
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
    EXPECT_NE(first.find("line 1"), std::string::npos) << first; // row 0 lies in the scrollback
}

TEST_F(TerminalViewGui, ProgramsWriteTheClipboardButNeverReadIt)
{
    setClipboard("before");
    view->feed(bytes("\x1b]52;c;aGVs"));
    view->feed(bytes("bG8=\x07"));
    EXPECT_EQ(clipboardText(), "hello");

    view->feed(bytes("\x1b]52;c;/w==\x07")); // not UTF-8
    EXPECT_EQ(clipboardText(), "hello");

    showInWindow(600, 300);
    input.clear();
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
    view->feed(bytes("old\x07 \x1b]52;c;b2xk\x07 \x1b]0;old title\x07"));
    ASSERT_TRUE(spinUntil([&] { return !titles.empty(); })); // the replay itself is shown
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(bells, 0);
    EXPECT_EQ(clipboardText(), "mine");
    view->endReplay();
    view->feed(bytes("new\x07"));
    ASSERT_TRUE(spinUntil([&] { return bells == 1; }));
    view->feed(bytes("\x1b]52;c;bmV3\x07"));
    EXPECT_EQ(clipboardText(), "new");
}

// The engine answers queries as it reads its input, on later turns of the loop. Queries in a replay (fed
// in pieces over several turns, the last piece leaving a sequence open) get no answer out of the view;
// what is typed meanwhile goes out, and a query after the replay is answered.
TEST_F(TerminalViewGui, ReplayedQueriesAreNotAnsweredButLiveOnesAre)
{
    showInWindow(600, 300);
    view->beginReplay();
    const std::vector<std::string> replay{
        "\x1b[6n",  "\x1b]11;?\x07", "\x1bP$q q\x1b\\",  "\x1b[?12$p",  "\x1b[?1004h", "\x1b[c",  "\x1b[>c",
        "\x1b[18t", "\x1b[14t",      "\x1b]4;1;?\x1b\\", "\x1b[?1004l", "\x1b[5n",     "\x1bP$q",
    };
    for (const auto& piece : replay) {
        view->feed(bytes(piece));
        spinFor(std::chrono::milliseconds(20));
    }
    vte_terminal_feed_child(view->terminal(), "ls\r", 3);
    view->endReplay();
    view->feed(bytes("\x1b[6n"));
    ASSERT_TRUE(spinUntil([&] { return input.find('R') != std::string::npos; })) << input;
    EXPECT_TRUE(std::regex_match(input, std::regex("ls\r\x1b\\[[0-9]+;[0-9]+R"))) << input;
    EXPECT_FALSE(view->holdsAnswers());
    // An end of replay without a replay feeds nothing and holds nothing back.
    input.clear();
    view->endReplay();
    view->feed(bytes("\x1b[5n"));
    ASSERT_TRUE(spinUntil([&] { return !input.empty(); }));
    EXPECT_EQ(input, "\x1b[0n");
}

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
    VteTerminalView::linkOpener() = [&](const std::string& uri) { opened.push_back(uri); };
    for (const auto& row : rows) {
        opened.clear();
        EXPECT_EQ(view->openLink(row.link), row.opens) << row.link;
        EXPECT_EQ(opened.size(), row.opens ? 1u : 0u) << row.link;
    }
}

TEST_F(TerminalViewGui, FileLinksNeverHandAProgramToItsHandler)
{
    corvalune::test::TempFolder own("cvv");
    const auto& dir = own.path();
    std::ofstream(dir / "notes.txt") << "x";
    std::ofstream(dir / "run.sh") << "#!/bin/sh\n";
    std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
    std::ofstream(dir / "app.desktop") << "[Desktop Entry]\n";
    const std::string d = dir.string();
    EXPECT_EQ(VteTerminalView::localFileTarget("file://" + d + "/notes.txt"), d + "/notes.txt");
    EXPECT_EQ(VteTerminalView::localFileTarget("file://" + d), d);
    EXPECT_EQ(VteTerminalView::localFileTarget("file://" + d + "/run.sh"), d);
    EXPECT_EQ(VteTerminalView::localFileTarget("file://" + d + "/app.desktop"), d);
    EXPECT_EQ(VteTerminalView::localFileTarget("file://localhost" + d + "/notes.txt"), d + "/notes.txt");
    EXPECT_EQ(VteTerminalView::localFileTarget("file://elsewhere.example" + d + "/notes.txt"), "");
    EXPECT_EQ(VteTerminalView::localFileTarget("file://" + d + "/missing"), "");
}

TEST_F(TerminalViewGui, FocusWaitsForAWindow)
{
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
    other.host(view); // a container in no window: still no window
    EXPECT_TRUE(view->wantsFocus());
    other.releaseTerminal();
}

// A parked view is not drawn: a flood in a hidden tab would otherwise be drawn frame after frame on the main
// thread, ahead of the shown tab's echo. Unmapped but realized, it still reads what it is fed, and a container
// that hosts it again maps and draws it. Counted in draws.
TEST_F(TerminalViewGui, AParkedViewReadsButIsNotDrawn)
{
    int draws = 0;
    auto counted = +[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return FALSE;
    };
    g_signal_connect(view->widget(), "draw", G_CALLBACK(counted), &draws);
    showInWindow(600, 300);
    ASSERT_TRUE(spinUntil([&] { return draws > 0; })) << "a shown view is drawn";

    container.releaseTerminal();
    EXPECT_FALSE(view->isInWindow());
    EXPECT_TRUE(gtk_widget_get_realized(view->widget()));
    EXPECT_FALSE(gtk_widget_get_mapped(view->widget()));
    draws = 0;
    std::string flood;
    for (int i = 1; i <= 500; ++i) flood += "flood " + std::to_string(i) + "\r\n";
    view->feed(bytes(flood + "\x1b]0;parked\x07"));
    ASSERT_TRUE(spinUntil([&] { return !titles.empty() && titles.back() == "parked"; })) << "read while parked";
    EXPECT_NE(view->visibleText().find("flood 500"), std::string::npos);
    EXPECT_EQ(draws, 0);

    container.host(view);
    EXPECT_TRUE(gtk_widget_get_mapped(view->widget()));
    EXPECT_TRUE(spinUntil([&] { return draws > 0; })) << "hosted again, it is drawn";
}

TEST_F(TerminalViewGui, ContainerKeepsASixPointMarginAndBorrowsTheView)
{
    Gdk::Rectangle previous(3, 4, 100, 50);
    auto small = TerminalContainerView::placement(150, 400, previous);
    EXPECT_EQ(small.get_x(), 3);
    EXPECT_EQ(small.get_width(), 100);
    auto big = TerminalContainerView::placement(600, 300, previous);
    EXPECT_EQ(big.get_x(), 6);
    EXPECT_EQ(big.get_y(), 6);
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
    auto second = std::make_shared<VteTerminalView>(TerminalViewOptions{});
    container.host(second);
    EXPECT_FALSE(view->isInWindow());
    EXPECT_TRUE(second->isInWindow());
    EXPECT_EQ(view->host(), nullptr);
    view->feed(bytes("still alive"));
    container.host(view);
    EXPECT_TRUE(spinUntil([&] { return view->visibleText().find("still alive") != std::string::npos; },
                          std::chrono::seconds(2)))
        << "[" << view->visibleText() << "]" << vte_terminal_get_row_count(view->terminal()) << "x"
        << vte_terminal_get_column_count(view->terminal());

    // Destroying the window destroys the container's children; the borrowed view must survive it.
    auto* w = window;
    window = nullptr;
    w->remove();
    delete w;
    auto* doomed = new TerminalContainerView();
    auto* holder = new Gtk::Window();
    holder->add(*doomed);
    doomed->host(view);
    EXPECT_TRUE(view->isInWindow());
    gtk_widget_destroy(GTK_WIDGET(holder->gobj()));
    delete holder;
    delete doomed;
    EXPECT_FALSE(view->isInWindow());
    view->feed(bytes(" and after"));
    TerminalContainerView again;
    Gtk::Window last;
    last.add(again);
    again.host(view);
    last.show_all();
    EXPECT_TRUE(spinUntil([&] { return view->visibleText().find("and after") != std::string::npos; }));
    again.releaseTerminal();
}

// A key press sent straight to the engine's widget, as the display would deliver it.
void pressKey(GtkWidget* widget, guint state, guint keyval)
{
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

TEST_F(TerminalViewGui, OptionAsMetaPreferenceDecidesWhatAltTypesTable)
{
    struct Row {
        const char* name;
        bool optionAsMeta;
        guint state;
        guint keyval;
        std::string typed;
    };
    const Row rows[] = {
        {"meta: Alt+b is ESC b", true, GDK_MOD1_MASK, GDK_KEY_b,
         "\x1b"
         "b"},
        {"meta: plain b", true, 0, GDK_KEY_b, "b"},
        {"meta: Alt+e acute is ESC and the character", true, GDK_MOD1_MASK, GDK_KEY_eacute, "\x1b\xC3\xA9"},
        {"no meta: Alt+b is b", false, GDK_MOD1_MASK, GDK_KEY_b, "b"},
        {"no meta: Alt+Shift+B is B", false, GDK_MOD1_MASK | GDK_SHIFT_MASK, GDK_KEY_B, "B"},
        {"no meta: Alt+e acute is the character", false, GDK_MOD1_MASK, GDK_KEY_eacute, "\xC3\xA9"},
        {"no meta: Control with Alt stays the engine's", false, GDK_MOD1_MASK | GDK_CONTROL_MASK, GDK_KEY_b,
         "\x1b\x02"},
        {"no meta: Alt+Return stays the engine's", false, GDK_MOD1_MASK, GDK_KEY_Return, "\x1b\r"},
        {"no meta: plain b", false, 0, GDK_KEY_b, "b"},
    };
    test::Harness h; // the preference reaches the view through the model's settings
    showInWindow(600, 300);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        h.preferences.optionAsMeta = row.optionAsMeta;
        view->apply(h.model->viewSettings());
        input.clear();
        pressKey(GTK_WIDGET(view->terminal()), row.state, row.keyval);
        EXPECT_EQ(input, row.typed);
    }
}

TEST_F(TerminalViewGui, AClickTakesFocusAndEngagesOncePerPress)
{
    showInWindow(600, 300);
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view->widget())));
    press->button.button = 1;
    press->button.x = 20;
    press->button.y = 20;
    press->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gtk_widget_event(view->widget(), press);
    EXPECT_EQ(engages, 1);
    press->type = GDK_2BUTTON_PRESS;
    gtk_widget_event(view->widget(), press);
    EXPECT_EQ(engages, 1); // the double click's second event is the same press
    gdk_event_free(press);
}

// Two tabs of one model and a foreign drag source in a window; drags are made with the real pointer.
class TabDropGui : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        Gtk::Main::init_gtkmm_internals();
    }

    // Drags from one widget's middle to another's with xdotool while the main loop runs; returns what the
    // source heard about the drop, or nothing when the drag never ended.
    std::optional<bool> drag(Gtk::Widget& from, Gtk::Widget& to)
    {
        std::optional<bool> succeeded;
        auto ended = from.signal_drag_end().connect([&](const Glib::RefPtr<Gdk::DragContext>& context) {
            succeeded = gdk_drag_drop_succeeded(context->gobj());
        });
        auto [x0, y0] = middle(from);
        auto [x1, y1] = middle(to);
        if (x1 == x0) x1 += 30; // onto itself: still far enough to start a drag
        std::string steps;
        for (int i = 1; i <= 10; ++i)
            steps += " mousemove " + std::to_string(x0 + (x1 - x0) * i / 10) + " " + std::to_string(y0) + " sleep 0.03";
        const std::string command = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) +
                                    " sleep 0.1 mousedown 1 sleep 0.1" + steps + " sleep 0.2 mouseup 1";
        auto pointer = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
        bool done = spinUntil(
            [&] { return pointer.wait_for(std::chrono::seconds(0)) == std::future_status::ready && succeeded; },
            std::chrono::seconds(20));
        pointer.wait();
        ended.disconnect();
        return done ? succeeded : std::nullopt;
    }

    static std::pair<int, int> middle(Gtk::Widget& widget)
    {
        int ox = 0, oy = 0;
        widget.get_window()->get_origin(ox, oy);
        auto a = widget.get_allocation();
        if (widget.get_has_window()) return {ox + a.get_width() / 2, oy + a.get_height() / 2};
        return {ox + a.get_x() + a.get_width() / 2, oy + a.get_y() + a.get_height() / 2};
    }
};

TEST_F(TabDropGui, TheSourceHearsSuccessOnlyWhenTheDropWasTaken)
{
    test::Harness h;
    h.model->newSession(test::uuid(1), false);
    h.model->newSession(test::uuid(2), false);
    const Rgb accent{0.2, 0.4, 0.9, 1};
    Gtk::Window tabs;
    Gtk::Box box(Gtk::ORIENTATION_HORIZONTAL, 4);
    TerminalTab a(*h.model, h.model->session(test::uuid(1)), 0, true, true, accent);
    TerminalTab b(*h.model, h.model->session(test::uuid(2)), 1, false, true, accent);
    // Text that names no tab.
    Gtk::EventBox foreign;
    Gtk::Label label("text");
    foreign.add(label);
    foreign.set_size_request(96, 24);
    foreign.drag_source_set({Gtk::TargetEntry("text/plain;charset=utf-8"), Gtk::TargetEntry("UTF8_STRING")},
                            Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
    foreign.signal_drag_data_get().connect([](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint,
                                              guint) { data.set_text("not a tab"); });
    box.pack_start(a, false, false);
    box.pack_start(b, false, false);
    box.pack_start(foreign, false, false);
    tabs.add(box);
    tabs.show_all();
    ASSERT_TRUE(spinUntil([&] { return a.get_mapped() && b.get_mapped() && foreign.get_mapped(); }));
    spinFor(std::chrono::milliseconds(200));

    struct Row {
        const char* name;
        Gtk::Widget* from;
        Gtk::Widget* to;
        bool taken;
    };
    const Row rows[] = {
        {"a tab onto itself", &a, &a, false},
        {"text that names no tab", &foreign, &b, false},
        {"a tab onto another", &a, &b, true},
    };
    const std::vector<Uuid> before{test::uuid(1), test::uuid(2)};
    const std::vector<Uuid> moved{test::uuid(2), test::uuid(1)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto heard = drag(*row.from, *row.to);
        ASSERT_TRUE(heard) << "the drag did not end";
        EXPECT_EQ(*heard, row.taken);
        // Only the taken drop moves a tab (on a later turn of the loop).
        if (row.taken) {
            EXPECT_TRUE(spinUntil([&] { return h.order() == moved; }));
        } else {
            spinFor(std::chrono::milliseconds(100));
            EXPECT_EQ(h.order(), before);
        }
    }
    tabs.remove();
}

// A pane shown without a tab: the daemon starts at once, the tab's view is made only after the pane's first
// frame (the island opens meanwhile), and the tab joins the start under way and asks for its shell when
// the daemon answers.
TEST_F(TerminalViewGui, APaneWithoutTabsStartsTheDaemonAndMakesItsTabAfterTheFirstFrame)
{
    test::Harness h;
    h.link->daemonRunning = false;
    h.link->startsAsync = true;
    TerminalPane pane(Rgb{0.5, 0.5, 0.5, 1}, *h.model, h.preferences);
    window = new Gtk::Window();
    window->set_default_size(400, 300);
    window->add(pane);
    window->show_all();
    ASSERT_TRUE(pane.get_mapped());
    EXPECT_EQ(h.link->connectCalls, std::vector<bool>{true});
    EXPECT_TRUE(h.link->starting);
    EXPECT_TRUE(h.order().empty()) << "no view before the first frame";

    ASSERT_TRUE(spinUntil([&] { return h.order().size() == 1; }));
    EXPECT_TRUE(h.model->current()->awaitsDaemon);
    EXPECT_EQ(h.link->waiting.size(), 2u) << "the tab joined the start; no second one";
    h.link->endStart(true);
    EXPECT_EQ(h.link->kinds(), (std::vector<TermProtocol::Kind>{TermProtocol::Kind::create, TermProtocol::Kind::list}));
    window->remove();
}

} // namespace
} // namespace corvalune::app
