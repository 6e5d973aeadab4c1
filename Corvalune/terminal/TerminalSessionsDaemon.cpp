// The tab model following the daemon: restoring its shells at launch, the frames it sends about tabs and
// agents, a shell that ends, and the daemon going away with every tab.
#include "Corvalune/terminal/TerminalSessions.hpp"

#include "platform/Log.hpp"
#include "protocol/Records.hpp"

#include <utility>

namespace corvalune::app {

using TermProtocol::Kind;
using TermProtocol::noSession;

void TerminalSessions::restore()
{
    if (!sessions.get().empty()) return;
    if (!c_.client->isConnected()) {
        std::weak_ptr<TerminalSessions> weak = weak_from_this();
        // Never starts the daemon, but a start already under way (phone access at launch) is waited for,
        // without holding the main loop, so its daemon's shells come back.
        const auto connecting = c_.client->connectAsync(false, [weak](bool connected) {
            if (auto self = weak.lock()) self->restoreConnected(connected);
        });
        if (connecting == DaemonLink::Connecting::failed) return;
        restoring_ = true;
        if (connecting == DaemonLink::Connecting::pending) return;
    }
    restoring_ = true;
    c_.client->send(Frame(Kind::list, noSession));
}

// The start restore waited for has ended.
void TerminalSessions::restoreConnected(bool connected)
{
    if (!restoring_) return;
    if (connected)
        c_.client->send(Frame(Kind::list, noSession));
    else
        restoreAnswered();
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
    tookOutput(*tab, rest.bytes.size());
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

} // namespace corvalune::app
