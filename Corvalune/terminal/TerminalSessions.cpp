#include "Corvalune/terminal/TerminalSessions.hpp"

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/terminal/TermClient.hpp"
#include "platform/Log.hpp"
#include "platform/ProgramNames.hpp"
#include "protocol/Records.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace corvalune::app {

using TermProtocol::Kind;
using TermProtocol::noSession;

namespace {

constexpr const char* appName = "Corvalune Terminal";

// The shortest text that reads back as the same number, always with a fraction ("12.0", "12.5").
std::string shortestDecimal(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string trimmed(const std::string& text)
{
    auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return text.substr(start, end - start);
}

TerminalTheme::RGB colour(const std::string& text)
{
    return TerminalTheme::rgb(text).value_or(TerminalTheme::RGB{255, 255, 255});
}

} // namespace

TerminalViewFactory& TerminalSessions::sharedViewFactory()
{
    static auto* factory = new TerminalViewFactory();
    return *factory;
}

TerminalSessions& TerminalSessions::shared()
{
    static auto* model = new std::shared_ptr<TerminalSessions>([] {
        Collaborators c;
        c.client = TermClient::shared().shared_from_this();
        c.makeView = [](const TerminalViewOptions& options) { return sharedViewFactory()(options); };
        c.processes = ProcessReader::system();
        c.main = MainQueue::main();
        c.preferences = &TerminalPreferences::shared();
        c.status = &TerminalStatus::shared();
        c.focus = &TerminalFocus::shared();
        c.center = &NotificationCenter::defaultCenter();
        return make(std::move(c));
    }());
    return **model;
}

std::shared_ptr<TerminalSessions> TerminalSessions::make(Collaborators collaborators)
{
    auto model = std::shared_ptr<TerminalSessions>(new TerminalSessions(std::move(collaborators)));
    model->install();
    return model;
}

TerminalSessions::TerminalSessions(Collaborators collaborators)
    : preferences(*collaborators.preferences), c_(std::move(collaborators))
{
    if (!c_.baseEnvironment) c_.baseEnvironment = [] { return TerminalEnvironment::processEnvironment(); };
    if (c_.version.empty()) c_.version = CORVALUNE_VERSION;
    if (c_.home.empty()) c_.home = TerminalEnvironment::homeDirectory();
    if (!c_.now) c_.now = [] { return Clock::now(); };
    if (!c_.processes) c_.processes = ProcessReader::system();
}

TerminalSessions::~TerminalSessions()
{
    preferencesObserver_.disconnect();
    tabFrames_.disconnect();
    agentFrames_.disconnect();
    disconnects_.disconnect();
}

// Wiring done once the model is owned, so every callback can hold it weakly.
void TerminalSessions::install()
{
    std::weak_ptr<TerminalSessions> weak = weak_from_this();
    preferencesObserver_ = c_.center->observe(Preferences::didChangeNotification, [weak] {
        if (auto self = weak.lock()) self->settingsChanged();
    });
    c_.focus->focusCurrentSession = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto tab = self->current()) tab->view->takeFocus();
    };
    c_.focus->revealAgentTab = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto tab = self->mostUrgentAgent();
        if (tab && (tab->agent.get().is(AgentState::Case::needsYou) || tab->agent.get().is(AgentState::Case::done)))
            self->select(tab->id);
    };
    tabFrames_ = c_.client->subscribe({Kind::sessions, Kind::exited, Kind::info, Kind::openTab, Kind::replayDone},
                                      [weak](const Frame& frame) {
                                          if (auto self = weak.lock()) self->handle(frame);
                                      });
    agentFrames_ = c_.client->subscribe({Kind::agentState}, [weak](const Frame& frame) {
        if (auto self = weak.lock()) self->handle(frame);
    });
    disconnects_ = c_.client->onDisconnect([weak] {
        if (auto self = weak.lock()) self->helperGone();
    });
}

std::shared_ptr<TerminalSession> TerminalSessions::current() const
{
    const auto& list = sessions.get();
    if (list.empty()) return nullptr;
    if (currentID.get())
        for (const auto& tab : list)
            if (tab->id == *currentID.get()) return tab;
    return list.front();
}

std::shared_ptr<TerminalSession> TerminalSessions::session(const Uuid& id) const
{
    for (const auto& tab : sessions.get())
        if (tab->id == id) return tab;
    return nullptr;
}

std::optional<std::size_t> TerminalSessions::indexOf(const Uuid& id) const
{
    const auto& list = sessions.get();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->id == id) return i;
    return std::nullopt;
}

void TerminalSessions::append(std::shared_ptr<TerminalSession> tab)
{
    auto list = sessions.get();
    list.push_back(std::move(tab));
    sessions = std::move(list);
}

void TerminalSessions::remove(const Uuid& id)
{
    auto list = sessions.get();
    std::erase_if(list, [&](const auto& tab) { return tab->id == id; });
    sessions = std::move(list);
}

void TerminalSessions::restore()
{
    if (!sessions.get().empty()) return;
    if (!c_.client->isConnected() && !c_.client->connect(false)) return;
    restoring_ = true;
    c_.client->send(Frame(Kind::list, noSession));
}

// A pane can appear before the daemon has answered restore (the app started by `--toggle` opens at
// once): a tab made then would stand in front of the tabs coming back, so the answer decides.
void TerminalSessions::openFirstTab()
{
    if (current()) return;
    if (restoring_) {
        firstTabWanted_ = true;
        return;
    }
    newSession(Uuid::random(), true);
    focusSoon();
}

// Restore's answer came, or the daemon went away before it did.
void TerminalSessions::restoreAnswered()
{
    restoring_ = false;
    if (!std::exchange(firstTabWanted_, false)) return;
    if (current()) {
        claimSize();
        focusSoon();
        return;
    }
    openFirstTab();
}

std::shared_ptr<TerminalSession> TerminalSessions::makeSession(const Uuid& id)
{
    TerminalViewOptions options;
    options.font = preferences.font();
    options.cursorStyle = cursorStyle();
    options.scrollback = TerminalPreferences::scrollbackLines(preferences.scrollback.get());
    auto view = c_.makeView(options);
    auto tab = std::make_shared<TerminalSession>(id, view, c_.home);
    tab->created = c_.now();

    // The sink runs on the client's read thread: it holds only the flag, never the view or the model.
    std::weak_ptr<TerminalSessions> weak = weak_from_this();
    auto flag = tab->outputFlag;
    auto main = c_.main;
    c_.client->setSink(id, [flag, main, weak, id](ByteView bytes) {
        if (flag->append(bytes)) {
            main->post([weak, id] {
                if (auto self = weak.lock()) self->drainOutput(id);
            });
        }
    });

    std::weak_ptr<TerminalSession> weakTab = tab;
    auto client = c_.client;
    // A paste may exceed what one frame carries: it goes as pieces of at most 1 MiB, in order.
    view->onInput = [client, id](const Bytes& bytes) {
        for (const auto& frame : Frame::chunked(Kind::input, id, ByteView(bytes))) client->send(frame);
    };
    view->onResize = [client, id](TermProtocol::Size size) {
        client->send(TermProtocol::makeFrame(Kind::resize, id, size));
    };
    view->onTitle = [weakTab](const std::string& text) {
        if (auto tab = weakTab.lock()) tab->title = trimmed(text);
    };
    view->onDirectory = [weakTab](const std::optional<std::string>& folder) {
        if (auto tab = weakTab.lock()) tab->directory = folder;
    };
    view->onCaughtUp = [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        auto tab = self->session(id);
        if (!tab || !tab->waitsForView) return;
        tab->waitsForView = false;
        self->postDrain(id);
    };
    view->onBell = [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        auto tab = self->session(id);
        auto now = self->current();
        if (!tab || (now && now->id == id)) return;
        tab->hasUnseenOutput = true;
        self->publishStatus();
    };
    view->onEngage = [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        self->c_.focus->isEngaged = true;
        self->claimSize(id);
    };
    apply(*view);
    return tab;
}

// The main-thread half of a tab's output: one slice per turn, and no more than the view takes now, so a flood
// never holds the loop for long. A view still working through its last slice is fed again once it reports
// (onCaughtUp); meanwhile other tabs' output, a typed key's echo among it, goes straight to their views.
void TerminalSessions::drainOutput(const Uuid& id)
{
    auto tab = session(id);
    if (!tab) return;
    const std::size_t room = tab->view->room();
    if (room == 0) {
        tab->waitsForView = true;
        return;
    }
    tab->waitsForView = false;
    auto slice = tab->outputFlag->take(std::min(room, c_.outputSlice));
    if (!slice.bytes.empty()) tab->view->feed(ByteView(slice.bytes));
    if (slice.more) {
        if (tab->view->room() == 0) {
            tab->waitsForView = true;
        } else {
            postDrain(id);
        }
    }
    noteOutput(id);
}

void TerminalSessions::postDrain(const Uuid& id)
{
    std::weak_ptr<TerminalSessions> weak = weak_from_this();
    c_.main->post([weak, id] {
        if (auto self = weak.lock()) self->drainOutput(id);
    });
}

TermProtocol::CreateRequest TerminalSessions::createRequest(TermProtocol::Size size) const
{
    TermProtocol::CreateRequest request;
    request.executable = TerminalEnvironment::shell(preferences.shellOverride.get());
    auto environment = TerminalEnvironment::environment(c_.baseEnvironment(), request.executable, c_.version);
    request.environment = TerminalEnvironment::pairs(environment);
    request.argv0 = "-" + ProgramNames::lastPathComponent(request.executable);
    request.directory = TerminalEnvironment::startDirectory(preferences.startDirectory.get());
    request.size = size;
    return request;
}

std::shared_ptr<TerminalSession> TerminalSessions::newSession(const Uuid& id, bool select)
{
    return startSession(id, select, false);
}

std::shared_ptr<TerminalSession> TerminalSessions::startSession(const Uuid& id, bool select, bool automatic)
{
    if (!automatic) quickExits_ = 0;
    auto tab = makeSession(id);
    auto request = createRequest(tab->view->gridSize());
    tab->program = ProgramNames::lastPathComponent(request.executable);

    bool wasConnected = c_.client->isConnected();
    if (c_.client->connect(true)) {
        c_.client->send(TermProtocol::makeFrame(Kind::create, id, request));
        Log::info("Terminal: started " + request.executable + " as a login shell");
        // A fresh connection may reach a daemon that still runs shells this app lost sight of.
        if (!wasConnected) c_.client->send(Frame(Kind::list, noSession));
    } else {
        tab->isRunning = false;
        tab->view->feed(TermProtocol::viewOf(std::string(appName) +
                                             " could not start its terminal helper.\r\nReinstalling " + appName +
                                             " should fix it.\r\n"));
    }
    append(tab);
    if (select || !currentID.get()) currentID = id;
    connectionLost = false;
    startProcessTimer();
    publishStatus();
    return tab;
}

void TerminalSessions::close(const Uuid& id)
{
    auto index = indexOf(id);
    if (!index) return;
    auto tab = sessions.get()[*index];
    if (tab->isRunning) c_.client->send(Frame(Kind::close, id));
    tab->isRunning = false;
    c_.client->removeSink(id);
    tab->outputFlag->close();
    tab->view->removeFromSuperview();
    bool wasCurrent = currentID.get() == id;
    remove(id);
    if (wasCurrent) {
        const auto& list = sessions.get();
        if (!list.empty()) {
            select(list[std::min(*index, list.size() - 1)]->id);
        } else {
            currentID = std::nullopt;
        }
    }
    publishStatus();
}

void TerminalSessions::select(const Uuid& id)
{
    auto tab = session(id);
    if (!tab) return;
    currentID = id;
    claimSize(id);
    tab->hasUnseenOutput = false;
    markSeen(*tab);
    publishStatus();
}

void TerminalSessions::select(std::size_t index)
{
    const auto& list = sessions.get();
    if (index < list.size()) select(list[index]->id);
}

void TerminalSessions::move(const Uuid& id, const Uuid& before)
{
    if (id == before) return;
    auto from = indexOf(id);
    auto to = indexOf(before);
    if (!from || !to) return;
    auto list = sessions.get();
    auto tab = list[*from];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*to), tab);
    sessions = std::move(list);
}

void TerminalSessions::claimSize(std::optional<Uuid> id)
{
    auto target = id ? id : currentID.get();
    if (!target) return;
    auto tab = session(*target);
    if (!tab) return;
    c_.client->send(TermProtocol::makeFrame(Kind::focus, tab->id, tab->view->gridSize()));
}

void TerminalSessions::handle(const Frame& frame)
{
    switch (frame.kind) {
    case Kind::sessions: reattach(frame); break;
    case Kind::exited: {
        auto exit = TermProtocol::decode<TermProtocol::Exit>(ByteView(frame.payload));
        sessionEnded(frame.session, exit ? exit->code : std::nullopt);
        break;
    }
    case Kind::info: processInfo(frame); break;
    case Kind::agentState: agentState(frame); break;
    case Kind::openTab: openTab(frame); break;
    case Kind::replayDone: replayDone(frame.session); break;
    default: break;
    }
}

void TerminalSessions::reattach(const Frame& frame)
{
    auto list = TermProtocol::decode<std::vector<TermProtocol::SessionInfo>>(ByteView(frame.payload));
    if (!list) {
        if (restoring_) restoreAnswered();
        return;
    }
    // Tabs this app already shows (a first tab whose shell was just created among them) are not
    // reattached, and the log counts only those that are.
    std::size_t attached = 0;
    for (const auto& record : *list) {
        if (session(record.id)) continue;
        ++attached;
        auto tab = makeSession(record.id);
        tab->foregroundPid = record.foregroundPid;
        tab->conversation = record.title;
        if (record.agent) tab->agent = AgentState(*record.agent);
        append(tab);
        tab->view->beginReplay();
        c_.client->send(TermProtocol::makeFrame(Kind::attach, record.id, tab->view->gridSize()));
        tab->refreshProcessInfo(*c_.processes);
    }
    if (!currentID.get() && !sessions.get().empty()) currentID = sessions.get().front()->id;
    if (attached > 0) {
        connectionLost = false;
        Log::info("Terminal: reattached " + std::to_string(attached) + " tab(s)");
        startProcessTimer();
    }
    publishStatus();
    if (restoring_) restoreAnswered();
}

// The replay's bytes all reached the tab's buffer before this frame was read: feed what is left of them
// now, so the view sees the end of the replay after its last byte.
void TerminalSessions::replayDone(const Uuid& id)
{
    auto tab = session(id);
    if (!tab) return;
    auto rest = tab->outputFlag->take(SIZE_MAX);
    if (!rest.bytes.empty()) tab->view->feed(ByteView(rest.bytes));
    tab->view->endReplay();
}

void TerminalSessions::processInfo(const Frame& frame)
{
    auto tab = session(frame.session);
    if (!tab) return;
    auto info = TermProtocol::decode<TermProtocol::ProcessInfo>(ByteView(frame.payload));
    if (!info) return;
    tab->foregroundPid = info->foregroundPid;
    if (info->title != tab->conversation.get()) tab->conversation = info->title;
    tab->refreshProcessInfo(*c_.processes);
    publishStatus();
}

void TerminalSessions::agentState(const Frame& frame)
{
    auto tab = session(frame.session);
    if (!tab) return;
    auto wire = TermProtocol::decode<TermProtocol::AgentWire>(ByteView(frame.payload));
    if (!wire) return;
    AgentState state(*wire);
    if (state == tab->agent.get()) return;
    tab->agent = state;
    auto index = indexOf(tab->id);
    Log::debug("Agent: tab " + std::to_string(index ? *index + 1 : 0) + " is " + state.description());
    if (state.is(AgentState::Case::done) && isShowing(*tab)) markSeen(*tab);
    publishStatus();
}

void TerminalSessions::openTab(const Frame& frame)
{
    if (frame.session == noSession || session(frame.session)) return;
    newSession(frame.session, false);
    Log::info("Terminal: opened a tab a phone asked for");
}

void TerminalSessions::sessionEnded(const Uuid& id, std::optional<std::int32_t> code)
{
    auto tab = session(id);
    if (!tab) return;
    Log::info("Terminal: shell exited (" + (code ? std::to_string(*code) : std::string("signal")) + ")");
    tab->isRunning = false;
    if (!tab->view->isInWindow()) {
        close(id);
        return;
    }
    bool quick = c_.now() - tab->created < quickExit;
    quickExits_ = quick ? quickExits_ + 1 : 0;
    close(id);
    if (sessions.get().empty()) {
        if (quickExits_ >= quickExitLimit) {
            // A shell that cannot stay up would otherwise be replaced for ever; the user sees why instead.
            Log::error("Terminal: the shell exits at once; no new tab opened");
            auto stopped = makeSession(Uuid::random());
            showStopped(stopped,
                        "The shell " + TerminalEnvironment::shell(preferences.shellOverride.get()) +
                            " exited at once " + std::to_string(quickExits_) +
                            " times in a row.\r\nCheck the shell in the terminal settings, then open a new tab.\r\n",
                        true);
        } else {
            startSession(Uuid::random(), true, true);
        }
    }
    focusSoon();
}

void TerminalSessions::showStopped(const std::shared_ptr<TerminalSession>& tab, const std::string& text, bool select)
{
    tab->isRunning = false;
    tab->view->feed(TermProtocol::viewOf(text));
    append(tab);
    if (select || !currentID.get()) currentID = tab->id;
    publishStatus();
}

void TerminalSessions::helperGone()
{
    if (restoring_) {
        // Not from inside the client's report of the lost connection: a first tab connects again.
        restoring_ = false;
        std::weak_ptr<TerminalSessions> weak = weak_from_this();
        if (std::exchange(firstTabWanted_, false))
            c_.main->post([weak] {
                if (auto self = weak.lock()) self->openFirstTab();
            });
    }
    if (sessions.get().empty()) return;
    Log::error("Terminal: the helper stopped; its tabs are gone");
    for (const auto& tab : sessions.get()) {
        tab->isRunning = false;
        c_.client->removeSink(tab->id);
        tab->outputFlag->close();
        tab->view->removeFromSuperview();
    }
    sessions = SessionList{};
    currentID = std::nullopt;
    connectionLost = true;
    publishStatus();
}

CursorStyle TerminalSessions::cursorStyle() const
{
    bool blink = preferences.cursorBlink.get();
    switch (preferences.cursorShape.get()) {
    case TerminalPreferences::CursorShape::bar: return blink ? CursorStyle::blinkBar : CursorStyle::steadyBar;
    case TerminalPreferences::CursorShape::underline:
        return blink ? CursorStyle::blinkUnderline : CursorStyle::steadyUnderline;
    case TerminalPreferences::CursorShape::block: break;
    }
    return blink ? CursorStyle::blinkBlock : CursorStyle::steadyBlock;
}

std::string TerminalSessions::signature() const
{
    return preferences.fontName.get() + "|" + shortestDecimal(preferences.fontSize.get()) + "|" +
           preferences.themeID.get() + "|" + std::string(TerminalPreferences::rawValue(preferences.cursorShape.get())) +
           "|" + (preferences.cursorBlink.get() ? "true" : "false") + "|" +
           std::to_string(preferences.scrollback.get()) + "|" + (preferences.optionAsMeta.get() ? "true" : "false");
}

TerminalViewSettings TerminalSessions::viewSettings() const
{
    const auto& theme = TerminalTheme::named(preferences.themeID.get());
    TerminalViewSettings settings;
    settings.font = preferences.font();
    settings.background = colour(theme.background);
    settings.foreground = colour(theme.foreground);
    settings.cursor = colour(theme.cursor);
    settings.selection = colour(theme.selection);
    for (std::size_t i = 0; i < settings.palette.size(); ++i)
        settings.palette[i] = i < theme.ansi.size() ? colour(theme.ansi[i]) : TerminalTheme::RGB{255, 255, 255};
    settings.optionAsMeta = preferences.optionAsMeta.get();
    settings.cursorStyle = cursorStyle();
    settings.scrollback = TerminalPreferences::scrollbackLines(preferences.scrollback.get());
    return settings;
}

void TerminalSessions::apply(TerminalView& view)
{
    view.apply(viewSettings());
    appliedSignature_ = signature();
}

void TerminalSessions::settingsChanged()
{
    auto next = signature();
    if (next == appliedSignature_) return;
    appliedSignature_ = next;
    auto list = sessions.get();
    for (const auto& tab : list) apply(*tab->view);
}

std::shared_ptr<TerminalSession> TerminalSessions::mostUrgentAgent() const
{
    std::shared_ptr<TerminalSession> candidate;
    for (const auto& tab : sessions.get()) {
        if (tab->agent.get().is(AgentState::Case::none)) continue;
        if (!candidate || tab->agent.get().urgency() > candidate->agent.get().urgency()) candidate = tab;
    }
    return candidate;
}

bool TerminalSessions::isShowing(const TerminalSession& tab) const
{
    auto now = current();
    return now.get() == &tab && tab.view->isInWindow();
}

void TerminalSessions::markSeen(TerminalSession& tab)
{
    if (!tab.agent.get().is(AgentState::Case::done)) return;
    tab.agent = AgentState::idle();
    c_.client->send(Frame(Kind::seen, tab.id));
}

void TerminalSessions::noteOutput(const Uuid& id)
{
    auto tab = session(id);
    if (!tab) return;
    auto now = current();
    if (now && now->id == id) return;
    if (tab->hasUnseenOutput.get()) return;
    tab->hasUnseenOutput = true;
    publishStatus();
}

void TerminalSessions::publishStatus()
{
    auto& status = *c_.status;
    auto tab = current();
    TerminalStatus::Activity activity = TerminalStatus::Activity::none();
    if (tab) {
        std::string name = tab->program.get() ? ProgramNames::cleanProgramName(*tab->program.get()) : std::string();
        activity = name.empty() || ProgramNames::shells().count(name)
                       ? TerminalStatus::Activity::idle()
                       : TerminalStatus::Activity::running(tab->label().symbol);
    }
    bool attention = std::any_of(sessions.get().begin(), sessions.get().end(),
                                 [](const auto& t) { return t->hasUnseenOutput.get(); });
    auto urgent = mostUrgentAgent();
    AgentState agent = urgent ? urgent->agent.get() : AgentState::none();
    int count = static_cast<int>(sessions.get().size());

    if (!(status.agent.get() == agent)) status.agent = agent;
    if (!(status.activity.get() == activity)) status.activity = activity;
    if (status.needsAttention.get() != attention) status.needsAttention = attention;
    if (status.tabCount.get() != count) status.tabCount = count;
}

void TerminalSessions::focusSoon()
{
    auto* focus = c_.focus;
    c_.main->post([focus] { focus->focusCurrent(); });
}

bool TerminalSessions::handleKeyDown(const KeyChord& chord,
                                     const std::function<bool(TerminalView*)>& inCurrentKeyWindow)
{
    if (!inCurrentKeyWindow) return false;
    auto tab = current();
    if (!tab) {
        // No tab (the daemon went away with them): Ctrl+Shift+T and Ctrl+Shift+W open one, as they do
        // when the last tab closes.
        if (!inCurrentKeyWindow(nullptr)) return false;
        if (!chord.controlOnly() || !chord.shift || (chord.keyval != 't' && chord.keyval != 'w')) return false;
        newSession(Uuid::random(), true);
        focusSoon();
        return true;
    }
    if (!inCurrentKeyWindow(tab->view.get())) return false;
    c_.focus->isEngaged = true;
    return handleShortcut(chord, *tab->view);
}

bool TerminalSessions::handleShortcut(const KeyChord& chord, TerminalView& view)
{
    if (chord.isTab() && chord.controlOnly()) {
        step(chord.shift ? -1 : +1);
        return true;
    }
    if (!chord.controlOnly()) return false;

    // Ctrl+Shift+letter: Ctrl+letter alone belongs to the shell.
    if (chord.shift) {
        switch (chord.keyval) {
        case 'c': view.copySelection(); return true;
        case 'v': view.paste(); return true;
        case 'a': view.selectAll(); return true;
        case 'k':
            view.clearScrollback();
            if (auto tab = current()) c_.client->send(Frame(Kind::input, tab->id, Bytes{0x0C}));
            return true;
        case 't':
            newSession(Uuid::random(), true);
            focusSoon();
            return true;
        case 'w':
            if (auto tab = current()) close(tab->id);
            if (sessions.get().empty()) newSession(Uuid::random(), true);
            focusSoon();
            return true;
        default: break;
        }
    }
    // Font size: Ctrl with "=" or "+" (Shift allowed), "-" and "0". Steps start from the size in use,
    // so a stored size outside 9…24 moves at the first press.
    double size = std::min(24.0, std::max(9.0, preferences.fontSize.get()));
    switch (chord.keyval) {
    case '=':
    case '+': preferences.fontSize = std::min(24.0, size + 1); return true;
    case '-': preferences.fontSize = std::max(9.0, size - 1); return true;
    case '0': preferences.fontSize = 12.0; return true;
    default: return false;
    }
}

void TerminalSessions::step(int delta)
{
    auto tab = current();
    if (!tab) return;
    auto index = indexOf(tab->id);
    if (!index) return;
    auto n = static_cast<long>(sessions.get().size());
    if (n == 0) return;
    long next = ((static_cast<long>(*index) + delta) % n + n) % n;
    select(static_cast<std::size_t>(next));
    focusSoon();
}

void TerminalSessions::startProcessTimer()
{
    if (processTimer_) return;
    std::weak_ptr<TerminalSessions> weak = weak_from_this();
    processTimer_ = c_.main->repeating(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->processTick();
    });
}

void TerminalSessions::processTick()
{
    if (!sessions.get().empty()) {
        auto list = sessions.get();
        for (const auto& tab : list) tab->refreshProcessInfo(*c_.processes);
    } else if (processTimer_) {
        // Destroying the timer from inside its own tick is safe: GLib keeps the source until the tick returns.
        processTimer_->cancel();
        processTimer_.reset();
    }
    publishStatus();
}

} // namespace corvalune::app
