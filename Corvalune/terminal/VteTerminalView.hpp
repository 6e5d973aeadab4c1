#pragma once
// A tab's terminal view on the terminal engine (VTE): output goes in, and six plain reports come out
// (input bytes, grid size, title, folder, bell, engage). On top of the engine it adds the first 80 × 24
// grid, a 0.15 s debounce of grid-size reports, keyboard focus that waits for a window, links opened only
// on Ctrl+click and only for http, https and local files, and clipboard writes by programs (OSC 52), never
// reads. The view belongs to its tab; containers borrow its widget. While no container holds it, it sits
// in a hidden window of its own, so the engine keeps reading output (an unrealized engine queues it all),
// unmapped there, so nothing draws what nobody sees.
// Main thread only.

#include "Corvalune/terminal/CharacterBoundary.hpp"
#include "Corvalune/terminal/FeedPacer.hpp"
#include "Corvalune/terminal/Osc52Scanner.hpp"
#include "Corvalune/terminal/TerminalView.hpp"

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkContainer GtkContainer;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _VteTerminal VteTerminal;

namespace corvalune::app {

class VteTerminalView : public TerminalView, public sigc::trackable {
public:
    explicit VteTerminalView(const TerminalViewOptions& options);
    ~VteTerminalView() override;
    VteTerminalView(const VteTerminalView&) = delete;
    VteTerminalView& operator=(const VteTerminalView&) = delete;

    // The factory the tab model uses.
    static TerminalViewFactory factory();

    // TerminalView
    void feed(ByteView bytes) override;
    std::size_t room() const override;
    TermProtocol::Size gridSize() const override { return gridSize_; }
    bool isInWindow() const override { return inWindow_; }
    void removeFromSuperview() override;
    void takeFocus() override;
    void apply(const TerminalViewSettings& settings) override;
    void copySelection() override;
    void paste() override;
    void selectAll() override;
    void clearScrollback() override;
    void beginReplay() override;
    void endReplay() override;

    bool wantsFocus() const { return wantsFocus_; }
    bool isReplaying() const { return replaying_; }
    // The engine's answers are held back: from the start of a replay until the engine has read all of it.
    bool holdsAnswers() const { return holdingAnswers_; }
    bool hasPendingResize() const { return pendingResize_.connected(); }
    GtkWidget* widget() const;
    VteTerminal* terminal() const { return terminal_; }

    // Moves the engine's widget into a container (out of any other first); `park` puts it back in the
    // hidden window. Used by TerminalContainerView.
    void hostIn(GtkContainer* container);
    void park();
    // The container that holds the widget now; none while parked.
    GtkContainer* host() const;

    // The screen's text as the engine holds it (visible rows), for diagnostics and tests.
    std::string visibleText() const;

    // The grid-size algorithm, run by the engine's layout and callable directly.
    void gridSizeChanged(std::int64_t cols, std::int64_t rows);

    // Link policy: the text parses as a URL with a scheme of http, https or file (any case).
    static bool allowsLink(const std::string& text);
    // Opens an allowed address; replaced by tests. A file address names a local file or folder; a program
    // file is not handed to its handler: its folder is opened instead.
    static std::function<void(const std::string& uri)>& linkOpener();
    // Puts text on the clipboard; replaced by tests.
    static std::function<void(const std::string& text)>& clipboardWriter();

    // What a click on a file address opens: the local file or folder, or for a program (an executable or
    // a desktop entry) its folder; empty for a file of another host or one that does not exist.
    static std::string localFileTarget(const std::string& uri);

    // Reacts to a Ctrl+click on a link; false when the text was not opened.
    bool openLink(const std::string& text);

private:
    static void engineCommit(VteTerminal*, const char* text, unsigned size, void* self);
    static void engineTitle(VteTerminal*, void* self);
    static void engineDirectory(VteTerminal*, void* self);
    static void engineBell(VteTerminal*, void* self);
    static void engineWorked(VteTerminal*, void* self);
    static void engineAllocated(GtkWidget*, void* allocation, void* self);
    static void engineCharSize(VteTerminal*, unsigned, unsigned, void* self);
    static void engineHierarchy(GtkWidget*, GtkWidget* previous, void* self);
    static int engineButton(GtkWidget*, GdkEventButton* event, void* self);
    static int engineKey(GtkWidget*, GdkEventKey* event, void* self);

    void readGrid();
    void resumeEngine();
    void movedWindow();
    bool filterOptionKey(GdkEventKey* event);
    void writeClipboard(const std::string& text);
    bool passesWhileHolding(std::string_view text);
    void caughtUp(bool reported);
    // A key typed here: its echo is due.
    void expectEcho();

    VteTerminal* terminal_ = nullptr;
    GtkWidget* parking_ = nullptr;
    TermProtocol::Size gridSize_{80, 24};
    sigc::connection pendingResize_;
    sigc::connection deferredFocus_;
    bool wantsFocus_ = false;
    bool inWindow_ = false;
    bool replaying_ = false;
    bool holdingAnswers_ = false;
    // What the engine answers to the query fed after a replay; empty until the replay has ended.
    std::string endOfReplayAnswer_;
    bool optionAsMeta_ = true;
    int lastWidth_ = 640;
    int lastHeight_ = 360;
    Osc52Scanner scanner_;
    FeedPacer pacer_;
    CharacterBoundary boundary_;
    sigc::connection feedDeadline_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvalune::app
