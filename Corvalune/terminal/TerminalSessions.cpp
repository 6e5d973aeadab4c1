// Making the model, the list of tabs with its order and current tab, and opening, closing and selecting
// tabs. The other jobs live beside it: view wiring and settings (TerminalSessionsViews.cpp), what the
// daemon reports (TerminalSessionsDaemon.cpp), the island's summary and the process poll
// (TerminalSessionsStatus.cpp), the keys (TerminalSessionsShortcuts.cpp).
#include "Corvalune/terminal/TerminalSessions.hpp"

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/terminal/TermClient.hpp"
#include "platform/Log.hpp"
#include "platform/ProgramNames.hpp"
#include "protocol/Records.hpp"

#include <algorithm>
#include <utility>

namespace corvalune::app {

using TermProtocol::Kind;
using TermProtocol::noSession;

namespace {

constexpr const char* appName = "Corvalune Terminal";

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

void TerminalSessions::prepareFirstTab()
{
    // While restore waits for its answer, that answer decides whether a tab is made at all.
    if (current() || restoring_ || c_.client->isConnected()) return;
    c_.client->connectAsync(true, nullptr);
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

// The tab comes at once; a daemon that has to be started first gets its shell request when it answers.
std::shared_ptr<TerminalSession> TerminalSessions::startSession(const Uuid& id, bool select, bool automatic)
{
    if (!automatic) quickExits_ = 0;
    const bool wasConnected = c_.client->isConnected();
    // Asked before the view is made, so a daemon being started comes up meanwhile.
    std::weak_ptr<TerminalSessions> weak = weak_from_this();
    const auto connecting = c_.client->connectAsync(true, [weak, id](bool connected) {
        if (auto self = weak.lock()) self->daemonAnswered(id, connected);
    });
    auto tab = makeSession(id);
    tab->program = ProgramNames::lastPathComponent(TerminalEnvironment::shell(preferences.shellOverride.get()));
    switch (connecting) {
    case DaemonLink::Connecting::connected: createShell(*tab, !wasConnected); break;
    case DaemonLink::Connecting::failed: showHelperFailure(*tab); break;
    case DaemonLink::Connecting::pending: tab->awaitsDaemon = true; break;
    }
    append(tab);
    if (select || !currentID.get()) currentID = id;
    connectionLost = false;
    startProcessTimer();
    publishStatus();
    return tab;
}

void TerminalSessions::createShell(TerminalSession& tab, bool freshConnection)
{
    auto request = createRequest(tab.view->gridSize());
    c_.client->send(TermProtocol::makeFrame(Kind::create, tab.id, request));
    Log::info("Terminal: started " + request.executable + " as a login shell");
    // A fresh connection may reach a daemon that still runs shells this app lost sight of.
    if (freshConnection) c_.client->send(Frame(Kind::list, noSession));
}

void TerminalSessions::showHelperFailure(TerminalSession& tab)
{
    tab.isRunning = false;
    tab.view->feed(TermProtocol::viewOf(std::string(appName) +
                                        " could not start its terminal helper.\r\nReinstalling " + appName +
                                        " should fix it.\r\n"));
}

// The daemon a new tab waited for listens now, or could not be started. A tab closed meanwhile, or dropped
// with a lost connection, is not looked for again.
void TerminalSessions::daemonAnswered(const Uuid& id, bool connected)
{
    auto tab = session(id);
    if (!tab || !tab->awaitsDaemon) return;
    tab->awaitsDaemon = false;
    if (!connected) {
        tab->heldInput.clear();
        showHelperFailure(*tab);
        publishStatus();
        return;
    }
    // A shell that ends at once is counted from when it was asked for.
    tab->created = c_.now();
    createShell(*tab, true);
    if (!tab->heldInput.empty()) {
        for (const auto& frame : Frame::chunked(Kind::input, id, ByteView(tab->heldInput))) c_.client->send(frame);
        tab->heldInput.clear();
    }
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

void TerminalSessions::focusSoon()
{
    auto* focus = c_.focus;
    c_.main->post([focus] { focus->focusCurrent(); });
}

} // namespace corvalune::app
