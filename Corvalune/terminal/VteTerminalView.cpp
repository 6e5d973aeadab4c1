#include "Corvalune/terminal/VteTerminalView.hpp"

#include "platform/Log.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gdk/gdkx.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <vte/vte.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace corvalune::app {

namespace {

constexpr int resizeDebounceMs = 150;
// Output that changes nothing on screen brings no report from the engine, and a loaded machine delays
// reports: the next slice goes after this at the latest.
constexpr int feedReportMs = 20;

double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }
// When a key was last typed, and into which view: every other view paces its feed while someone types (all on
// the main loop). The typed-into view is not paced: its own output is what the typist waits for, as when a
// command just typed prints a lot.
double lastKeyAt = -std::numeric_limits<double>::infinity();
const void* lastKeyView = nullptr;

// Plain addresses in the text that a Ctrl+click may open; explicit hyperlinks (OSC 8) come on top.
constexpr const char* linkPattern = R"((?:https?|file)://[^\s<>"'`{}|\\^\[\]]*[^\s<>"'`{}|\\^\[\].,;:!?)])";

GdkRGBA rgba(const TerminalTheme::RGB& c) { return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0}; }

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isLocalHost(const char* host)
{
    if (!host || !*host) return true;
    std::string h = lower(host);
    if (h == "localhost") return true;
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && h == lower(name);
}

// What a click on a file address opens: the local file or folder itself, unless it is a program (an
// executable file or a desktop entry), whose folder is opened instead. Empty when nothing should open.
std::string fileTarget(const std::string& uri)
{
    GError* error = nullptr;
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, &error);
    if (!parsed) {
        g_clear_error(&error);
        return {};
    }
    bool local = isLocalHost(g_uri_get_host(parsed));
    std::string file = g_uri_get_path(parsed); // already unescaped
    g_uri_unref(parsed);
    if (!local || file.empty()) return {};
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return file;
    if (!S_ISREG(st.st_mode)) return {};
    bool program = (st.st_mode & 0111) != 0 || g_str_has_suffix(file.c_str(), ".desktop");
    if (!program) return file;
    char* folder = g_path_get_dirname(file.c_str());
    std::string target = folder;
    g_free(folder);
    return target;
}

void defaultOpen(const std::string& uri)
{
    std::string target = uri;
    if (lower(uri.substr(0, 5)) == "file:") {
        std::string path = fileTarget(uri);
        if (path.empty()) return;
        char* u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (!u) return;
        target = u;
        g_free(u);
    }
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(nullptr, target.c_str(), GDK_CURRENT_TIME, &error)) {
        Log::error(std::string("Terminal: could not open a link: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
}

void defaultClipboard(const std::string& text)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_clear(clipboard);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
}

} // namespace

std::string VteTerminalView::localFileTarget(const std::string& uri) { return fileTarget(uri); }

std::function<void(const std::string&)>& VteTerminalView::linkOpener()
{
    static auto* opener = new std::function<void(const std::string&)>(defaultOpen);
    return *opener;
}

std::function<void(const std::string&)>& VteTerminalView::clipboardWriter()
{
    static auto* writer = new std::function<void(const std::string&)>(defaultClipboard);
    return *writer;
}

TerminalViewFactory VteTerminalView::factory()
{
    return [](const TerminalViewOptions& options) { return std::make_shared<VteTerminalView>(options); };
}

VteTerminalView::VteTerminalView(const TerminalViewOptions& options)
{
    terminal_ = VTE_TERMINAL(g_object_ref_sink(vte_terminal_new()));
    GtkWidget* w = widget();
    gtk_widget_set_hexpand(w, TRUE);
    gtk_widget_set_vexpand(w, TRUE);
    vte_terminal_set_audible_bell(terminal_, FALSE); // the sound follows onBell, below
    vte_terminal_set_allow_hyperlink(terminal_, TRUE);
    vte_terminal_set_scroll_on_keystroke(terminal_, TRUE);
    vte_terminal_set_scroll_on_output(terminal_, FALSE);

    GError* error = nullptr;
    VteRegex* regex = vte_regex_new_for_match(linkPattern, -1, PCRE2_MULTILINE | PCRE2_CASELESS, &error);
    if (regex) {
        int tag = vte_terminal_match_add_regex(terminal_, regex, 0);
        vte_terminal_match_set_cursor_name(terminal_, tag, "pointer");
        vte_regex_unref(regex);
    } else {
        Log::error(std::string("Terminal: link pattern rejected: ") + (error ? error->message : "?"));
        g_clear_error(&error);
    }

    TerminalViewSettings initial;
    initial.font = options.font;
    initial.cursorStyle = options.cursorStyle;
    initial.scrollback = options.scrollback;
    vte_terminal_set_scrollback_lines(terminal_, std::max<std::int64_t>(1000, options.scrollback));
    if (!options.font.family.empty()) {
        PangoFontDescription* font = pango_font_description_from_string(options.font.family.c_str());
        pango_font_description_set_absolute_size(font, options.font.size * PANGO_SCALE);
        vte_terminal_set_font(terminal_, font);
        pango_font_description_free(font);
    }

    g_signal_connect(terminal_, "commit", G_CALLBACK(engineCommit), this);
    g_signal_connect(terminal_, "window-title-changed", G_CALLBACK(engineTitle), this);
    g_signal_connect(terminal_, "current-directory-uri-changed", G_CALLBACK(engineDirectory), this);
    g_signal_connect(terminal_, "bell", G_CALLBACK(engineBell), this);
    // Both come once the engine has worked through its queue of fed output.
    g_signal_connect(terminal_, "contents-changed", G_CALLBACK(engineWorked), this);
    g_signal_connect(terminal_, "cursor-moved", G_CALLBACK(engineWorked), this);
    g_signal_connect_after(terminal_, "size-allocate", G_CALLBACK(engineAllocated), this);
    g_signal_connect_after(terminal_, "char-size-changed", G_CALLBACK(engineCharSize), this);
    g_signal_connect(terminal_, "hierarchy-changed", G_CALLBACK(engineHierarchy), this);
    g_signal_connect(terminal_, "button-press-event", G_CALLBACK(engineButton), this);
    g_signal_connect(terminal_, "key-press-event", G_CALLBACK(engineKey), this);
    gtk_widget_show(w);
    park();
}

/* Teardown of a view, in order: pending timers are cut (they would reach a dead view), the engine's
 * signals are disconnected, the widget leaves whatever holds it (a container only borrows it, the hidden
 * window is ours), then our reference goes and the engine ends with it. */
VteTerminalView::~VteTerminalView()
{
    *alive_ = false;
    pendingResize_.disconnect();
    feedDeadline_.disconnect();
    deferredFocus_.disconnect();
    g_signal_handlers_disconnect_by_data(terminal_, this);
    GtkWidget* w = widget();
    if (GtkWidget* parent = gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(parent), w);
    if (parking_) gtk_widget_destroy(parking_);
    g_object_unref(terminal_);
}

GtkWidget* VteTerminalView::widget() const { return GTK_WIDGET(terminal_); }

GtkContainer* VteTerminalView::host() const
{
    GtkWidget* parent = gtk_widget_get_parent(widget());
    if (!parent || parent == parking_) return nullptr;
    return GTK_CONTAINER(parent);
}

void VteTerminalView::hostIn(GtkContainer* container)
{
    GtkWidget* w = widget();
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (parent == GTK_WIDGET(container)) return;
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), w);
    gtk_container_add(container, w);
    resumeEngine();
}

// The engine stops reading when its widget leaves a window and resumes only when new output arrives, so
// output it had not read yet would wait for the program's next write. A NUL, which terminals ignore in
// every state, is that write.
void VteTerminalView::resumeEngine() { vte_terminal_feed(terminal_, "", 1); }

// The hidden window keeps the engine realized at the view's last size, so output is read, titles and
// folders are reported and the grid stays put while no container shows the view.
void VteTerminalView::park()
{
    GtkWidget* w = widget();
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (parking_ && parent == parking_) return;
    if (parent) {
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        if (a.width > 1 && a.height > 1) {
            lastWidth_ = a.width;
            lastHeight_ = a.height;
        }
        gtk_container_remove(GTK_CONTAINER(parent), w);
    }
    if (!parking_) {
        parking_ = gtk_offscreen_window_new();
        gtk_widget_show(parking_);
    }
    gtk_widget_set_size_request(parking_, lastWidth_, lastHeight_);
    gtk_container_add(GTK_CONTAINER(parking_), w);
    // Nobody sees a parked view: unmapped, it is not drawn (a flood in a hidden tab would be drawn every frame,
    // on the main thread, ahead of the shown tab's echo), while the engine still reads and keeps its grid. A
    // container that hosts it again maps it: leaving the hidden window restores the flag.
    gtk_widget_set_child_visible(w, FALSE);
    resumeEngine();
}

void VteTerminalView::removeFromSuperview() { park(); }

std::size_t VteTerminalView::room() const
{
    if (lastKeyView == this) return FeedPacer::unpaced;
    return pacer_.room(monotonicSeconds(), lastKeyAt);
}

void VteTerminalView::feed(ByteView bytes)
{
    if (bytes.empty()) return;
    pacer_.fed(bytes.size(), monotonicSeconds());
    boundary_.fed(bytes);
    if (!feedDeadline_.connected()) {
        std::weak_ptr<bool> alive = alive_;
        feedDeadline_ = Glib::signal_timeout().connect(
            [this, alive] {
                if (alive.lock()) caughtUp(false);
                return false;
            },
            feedReportMs);
    }
    if (replaying_) {
        Bytes quiet;
        scanner_.scan(bytes, &quiet); // the clipboard writes of old output already happened
        vte_terminal_feed(terminal_, reinterpret_cast<const char*>(quiet.data()), static_cast<gssize>(quiet.size()));
        return;
    }
    auto events = scanner_.scan(bytes);
    vte_terminal_feed(terminal_, reinterpret_cast<const char*>(bytes.data()), static_cast<gssize>(bytes.size()));
    for (const auto& event : events) {
        switch (event.kind) {
        case Osc52Scanner::Event::Kind::write: writeClipboard(event.text); break;
        case Osc52Scanner::Event::Kind::tooLarge: Log::info("Terminal: dropped an oversized clipboard write"); break;
        case Osc52Scanner::Event::Kind::readRefused:
        case Osc52Scanner::Event::Kind::invalid: break;
        }
    }
}

/* The engine answers queries (cursor position, colours, modes, focus) as it reads its input, and it reads
 * on later turns of the main loop, not inside feed. A replay holds the queries programs sent long ago, and
 * their answers would reach today's program as if typed. So from the start of a replay the engine's
 * answers are held back. At its end one more query is fed, and the engine reads it only after every byte
 * before it: a mode request for a private mode no program uses, its number drawn afresh each time. Its
 * answer ends the hold. A CAN in front ends any sequence the replay left open, so that the request is
 * read as one. Meanwhile what a person types or pastes goes out as always. */
void VteTerminalView::beginReplay()
{
    replaying_ = true;
    holdingAnswers_ = true;
    endOfReplayAnswer_.clear();
}

void VteTerminalView::endReplay()
{
    replaying_ = false;
    if (!holdingAnswers_ || !endOfReplayAnswer_.empty()) return;
    const std::string mode = std::to_string(g_random_int_range(30000, 65000));
    endOfReplayAnswer_ = "\x1b[?" + mode + ";0$y";
    feed(TermProtocol::viewOf("\x18\x1b[?" + mode + "$p"));
}

// Whether an engine commit goes out while answers are held: the answer to the end-of-replay query ends
// the hold and is itself dropped; other answers are dropped; typed and pasted input goes out.
bool VteTerminalView::passesWhileHolding(std::string_view text)
{
    // The engine sends each answer in a commit of its own: the one that ends the hold holds nothing else.
    if (!endOfReplayAnswer_.empty() && text.find(endOfReplayAnswer_) != std::string_view::npos) {
        holdingAnswers_ = false;
        endOfReplayAnswer_.clear();
        return false;
    }
    return TermProtocol::isTyped(text);
}

void VteTerminalView::writeClipboard(const std::string& text)
{
    if (clipboardWriter()) clipboardWriter()(text);
}

void VteTerminalView::apply(const TerminalViewSettings& s)
{
    PangoFontDescription* font =
        pango_font_description_from_string(s.font.family.empty() ? "Monospace" : s.font.family.c_str());
    pango_font_description_set_absolute_size(font, s.font.size * PANGO_SCALE);
    vte_terminal_set_font(terminal_, font);
    pango_font_description_free(font);

    GdkRGBA fg = rgba(s.foreground), bg = rgba(s.background), cursor = rgba(s.cursor), selection = rgba(s.selection);
    GdkRGBA palette[16];
    for (std::size_t i = 0; i < 16; ++i) palette[i] = rgba(s.palette[i]);
    // Setting the colours resets the cursor and highlight colours, so they come after.
    vte_terminal_set_colors(terminal_, &fg, &bg, palette, 16);
    vte_terminal_set_color_cursor(terminal_, &cursor);
    vte_terminal_set_color_highlight(terminal_, &selection);

    bool blink = true;
    VteCursorShape shape = VTE_CURSOR_SHAPE_BLOCK;
    switch (s.cursorStyle) {
    case CursorStyle::blinkBlock: break;
    case CursorStyle::steadyBlock: blink = false; break;
    case CursorStyle::blinkBar: shape = VTE_CURSOR_SHAPE_IBEAM; break;
    case CursorStyle::steadyBar:
        shape = VTE_CURSOR_SHAPE_IBEAM;
        blink = false;
        break;
    case CursorStyle::blinkUnderline: shape = VTE_CURSOR_SHAPE_UNDERLINE; break;
    case CursorStyle::steadyUnderline:
        shape = VTE_CURSOR_SHAPE_UNDERLINE;
        blink = false;
        break;
    }
    vte_terminal_set_cursor_shape(terminal_, shape);
    vte_terminal_set_cursor_blink_mode(terminal_, blink ? VTE_CURSOR_BLINK_ON : VTE_CURSOR_BLINK_OFF);
    vte_terminal_set_scrollback_lines(terminal_, std::max<std::int64_t>(1000, s.scrollback));
    optionAsMeta_ = s.optionAsMeta;
}

void VteTerminalView::copySelection() { vte_terminal_copy_clipboard_format(terminal_, VTE_FORMAT_TEXT); }
void VteTerminalView::paste() { vte_terminal_paste_clipboard(terminal_); }
void VteTerminalView::selectAll() { vte_terminal_select_all(terminal_); }

// Erase the scrollback only (ED 3); the screen is left to the shell's redraw after the form feed.
void VteTerminalView::clearScrollback() { vte_terminal_feed(terminal_, "\x1b[3J", 4); }

std::string VteTerminalView::visibleText() const
{
    char* text = vte_terminal_get_text(terminal_, nullptr, nullptr, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// --- Grid size ---

void VteTerminalView::gridSizeChanged(std::int64_t cols, std::int64_t rows)
{
    if (cols == gridSize_.cols && rows == gridSize_.rows) return;
    gridSize_ = {cols, rows};
    pendingResize_.disconnect();
    std::weak_ptr<bool> alive = alive_;
    pendingResize_ = Glib::signal_timeout().connect(
        [this, alive] {
            // The report carries the size at the time it runs, not the one that scheduled it.
            if (alive.lock() && onResize) onResize(gridSize_);
            return false;
        },
        resizeDebounceMs);
}

void VteTerminalView::readGrid()
{
    // While parked the engine is sized by the hidden window, which is not a layout the daemon must hear of.
    if (!host()) return;
    gridSizeChanged(vte_terminal_get_column_count(terminal_), vte_terminal_get_row_count(terminal_));
}

void VteTerminalView::engineAllocated(GtkWidget*, void*, gpointer self)
{
    static_cast<VteTerminalView*>(self)->readGrid();
}
void VteTerminalView::engineCharSize(VteTerminal*, unsigned, unsigned, gpointer self)
{
    static_cast<VteTerminalView*>(self)->readGrid();
}

// --- Window and focus ---

void VteTerminalView::engineHierarchy(GtkWidget*, GtkWidget*, gpointer self)
{
    static_cast<VteTerminalView*>(self)->movedWindow();
}

void VteTerminalView::movedWindow()
{
    GtkWidget* top = gtk_widget_get_toplevel(widget());
    bool now = top && top != parking_ && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top);
    bool was = inWindow_;
    inWindow_ = now;
    if (now == was) return;
    if (now) {
        // Every time the view is shown the daemon hears its size again, at once.
        if (onResize) onResize(gridSize_);
        if (wantsFocus_) {
            deferredFocus_.disconnect();
            std::weak_ptr<bool> alive = alive_;
            deferredFocus_ = Glib::signal_idle().connect([this, alive] {
                if (alive.lock()) takeFocus();
                return false;
            });
        }
    } else {
        wantsFocus_ = false;
    }
}

void VteTerminalView::takeFocus()
{
    if (!inWindow_) {
        wantsFocus_ = true;
        return;
    }
    wantsFocus_ = false;
    GtkWidget* top = gtk_widget_get_toplevel(widget());
    GtkWindow* window = GTK_WINDOW(top);
    if (!gtk_window_is_active(window) && gtk_window_get_accept_focus(window)) {
        GdkWindow* gdk = gtk_widget_get_window(top);
        // A real timestamp keeps focus-stealing prevention from refusing the request.
        guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(window, time);
    }
    if (!gtk_widget_has_focus(widget())) gtk_widget_grab_focus(widget());
}

// --- Engine callbacks ---

void VteTerminalView::engineCommit(VteTerminal*, const char* text, unsigned size, gpointer self)
{
    auto* view = static_cast<VteTerminalView*>(self);
    if (size == 0) return;
    if (view->holdingAnswers_ && !view->passesWhileHolding(std::string_view(text, size))) return;
    if (!view->onInput) return;
    if (TermProtocol::isTyped(std::string_view(text, size))) {
        lastKeyAt = monotonicSeconds();
        lastKeyView = view;
        view->expectEcho();
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    view->onInput(Bytes(bytes, bytes + size));
}

// The engine works through fed output a fixed while after the first byte reaches an idle engine. A NUL fed as
// the key goes out (ignored in every state, as in resumeEngine) starts that wait now, so the echo, back from
// its trip through the daemon and the shell within it, is shown that trip sooner; an echo that comes later
// waits no longer than it would have. Never inside a character, which a NUL would cut.
void VteTerminalView::expectEcho()
{
    if (replaying_ || !boundary_.atBoundary()) return;
    vte_terminal_feed(terminal_, "", 1);
}

void VteTerminalView::engineTitle(VteTerminal* terminal, gpointer self)
{
    auto* view = static_cast<VteTerminalView*>(self);
    const char* title = vte_terminal_get_window_title(terminal);
    if (view->onTitle) view->onTitle(title ? title : "");
}

void VteTerminalView::engineDirectory(VteTerminal* terminal, gpointer self)
{
    auto* view = static_cast<VteTerminalView*>(self);
    if (!view->onDirectory) return;
    std::optional<std::string> folder;
    if (const char* uri = vte_terminal_get_current_directory_uri(terminal)) {
        if (char* path = g_filename_from_uri(uri, nullptr, nullptr)) {
            // An empty path would leave the tab without a title; it counts as no folder.
            if (*path) folder = path;
            g_free(path);
        }
    }
    view->onDirectory(folder);
}

void VteTerminalView::engineWorked(VteTerminal*, gpointer self) { static_cast<VteTerminalView*>(self)->caughtUp(true); }

void VteTerminalView::caughtUp(bool reported)
{
    feedDeadline_.disconnect();
    bool opened = reported ? pacer_.caughtUp(monotonicSeconds()) : pacer_.gaveUp();
    if (opened && onCaughtUp) onCaughtUp();
}

void VteTerminalView::engineBell(VteTerminal* terminal, gpointer self)
{
    auto* view = static_cast<VteTerminalView*>(self);
    if (view->onBell) view->onBell();
    gtk_widget_error_bell(GTK_WIDGET(terminal));
}

int VteTerminalView::engineButton(GtkWidget*, GdkEventButton* event, gpointer self)
{
    auto* view = static_cast<VteTerminalView*>(self);
    if (event->type != GDK_BUTTON_PRESS) return FALSE; // a double click's second press was counted already
    view->takeFocus();
    if (view->onEngage) view->onEngage();
    if (event->button == 1 && (event->state & GDK_CONTROL_MASK)) {
        char* link = vte_terminal_hyperlink_check_event(view->terminal_, reinterpret_cast<GdkEvent*>(event));
        if (!link) link = vte_terminal_match_check_event(view->terminal_, reinterpret_cast<GdkEvent*>(event), nullptr);
        if (link) {
            std::string text = link;
            g_free(link);
            view->openLink(text);
            return TRUE; // the click was for the link, not for the program
        }
    }
    return FALSE;
}

bool VteTerminalView::allowsLink(const std::string& text)
{
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        g_clear_error(&error);
        return false;
    }
    std::string scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    g_uri_unref(uri);
    return scheme == "http" || scheme == "https" || scheme == "file";
}

bool VteTerminalView::openLink(const std::string& text)
{
    if (!allowsLink(text)) return false;
    if (linkOpener()) linkOpener()(text);
    return true;
}

// --- Keys ---

int VteTerminalView::engineKey(GtkWidget*, GdkEventKey* event, gpointer self)
{
    return static_cast<VteTerminalView*>(self)->filterOptionKey(event) ? TRUE : FALSE;
}

// With Option-as-Meta off, Alt+key types the key's own character instead of ESC and the key.
bool VteTerminalView::filterOptionKey(GdkEventKey* event)
{
    if (optionAsMeta_) return false;
    if (!(event->state & GDK_MOD1_MASK) || (event->state & (GDK_CONTROL_MASK | GDK_SUPER_MASK))) return false;
    gunichar c = gdk_keyval_to_unicode(event->keyval);
    if (c == 0 || g_unichar_iscntrl(c)) return false;
    char buffer[8];
    int n = g_unichar_to_utf8(c, buffer);
    vte_terminal_feed_child(terminal_, buffer, n);
    return true;
}

} // namespace corvalune::app
