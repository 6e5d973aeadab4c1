/*
 * Turns a wire record's state text into a case, and gives each case its rank and printable form.
 */
#include "Corvalune/terminal/AgentState.hpp"

namespace corvalune::app {

AgentState::AgentState(const TermProtocol::AgentWire& wire)
{
    // Matching is exact. Text that fits no branch leaves the default case, and a message is taken
    // over only with needsYou.
    if (wire.state == "idle") {
        case_ = Case::idle;
    } else if (wire.state == "working") {
        case_ = Case::working;
    } else if (wire.state == "done") {
        case_ = Case::done;
    } else if (wire.state == "needsYou") {
        case_ = Case::needsYou;
        // The default stands in only for an absent message; an empty one is kept.
        message_ = wire.message.value_or(defaultNeedsYouMessage);
    }
}

int AgentState::urgency() const
{
    switch (case_) {
    case Case::none:
    case Case::idle: return 0;
    case Case::working: return 1;
    case Case::done: return 2;
    case Case::needsYou: return 3;
    }
    return 0;
}

std::string AgentState::description() const
{
    switch (case_) {
    case Case::none: return "none";
    case Case::idle: return "idle";
    case Case::working: return "working";
    case Case::done: return "done";
    case Case::needsYou: return "needsYou(\"" + message_ + "\")";
    }
    return "none";
}

} // namespace corvalune::app
