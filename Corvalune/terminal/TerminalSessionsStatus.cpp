// The summary the island shows (activity, attention, agents, tab count), agents marked seen, and the
// once-a-second look at each tab's foreground process that keeps the summary current.
#include "Corvalune/terminal/TerminalSessions.hpp"

#include "platform/ProgramNames.hpp"

#include <algorithm>

namespace corvalune::app {

using TermProtocol::Kind;

// Starts from no candidate and skips tabs without an agent, so the result is null when no tab has
// one.
std::shared_ptr<TerminalSession> TerminalSessions::mostUrgentAgent() const
{
    std::shared_ptr<TerminalSession> candidate;
    for (const auto& tab : sessions.get()) {
        if (tab->agent.get().is(AgentState::Case::none)) continue;
        // The strict comparison keeps the earlier tab on a tie: with urgencies 1, 3, 3 the second
        // tab wins.
        if (!candidate || tab->agent.get().urgency() > candidate->agent.get().urgency()) candidate = tab;
    }
    return candidate;
}

// Compares against current(), which falls back to the first tab when currentID is unset, and also
// needs the view to be in a window.
bool TerminalSessions::isShowing(const TerminalSession& tab) const
{
    auto now = current();
    return now.get() == &tab && tab.view->isInWindow();
}

// Acts on a finished agent only, so a repeated call sends nothing more. It does not publish;
// select() and agentState() do that after calling it.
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
    // The first unseen output publishes; later output stops here until select() clears the flag.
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
        // A shell in the foreground, or no known program, counts as idle.
        activity = name.empty() || ProgramNames::shells().count(name)
                       ? TerminalStatus::Activity::idle()
                       : TerminalStatus::Activity::running(tab->label().symbol);
    }
    bool attention = std::any_of(sessions.get().begin(), sessions.get().end(),
                                 [](const auto& t) { return t->hasUnseenOutput.get(); });
    auto urgent = mostUrgentAgent();
    AgentState agent = urgent ? urgent->agent.get() : AgentState::none();
    int count = static_cast<int>(sessions.get().size());

    // Each field is written only when its value differs, so a tick that finds no change leaves the
    // status untouched.
    if (!(status.agent.get() == agent)) status.agent = agent;
    if (!(status.activity.get() == activity)) status.activity = activity;
    if (status.needsAttention.get() != attention) status.needsAttention = attention;
    if (status.tabCount.get() != count) status.tabCount = count;
}

void TerminalSessions::startProcessTimer()
{
    // Every new or reattached tab may call this; one timer serves them all.
    if (processTimer_) return;
    std::weak_ptr<TerminalSessions> weak = weak_from_this();
    processTimer_ = c_.main->repeating(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->processTick();
    });
}

void TerminalSessions::processTick()
{
    if (!sessions.get().empty()) {
        // The copy keeps the loop valid and its tabs alive should the list be replaced during a
        // refresh.
        auto list = sessions.get();
        for (const auto& tab : list) tab->refreshProcessInfo(*c_.processes);
    } else if (processTimer_) {
        // Destroying the timer from inside its own tick is safe: GLib keeps the source until the tick returns.
        processTimer_->cancel();
        // Clearing the pointer lets startProcessTimer() make a new timer for the next tab.
        processTimer_.reset();
    }
    publishStatus();
}

} // namespace corvalune::app
