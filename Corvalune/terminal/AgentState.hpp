#pragma once
// The app's view of a tab's agent: what the hooks last reported, ranked for the badges of the closed island.

#include "protocol/Records.hpp"

#include <string>

namespace corvalune::app {

class AgentState {
public:
    enum class Case { none, idle, working, done, needsYou };

    AgentState() = default;
    // The state a wire record names; an unknown state text is `none`.
    explicit AgentState(const TermProtocol::AgentWire& wire);

    static AgentState none() { return AgentState(); }
    static AgentState idle() { return AgentState(Case::idle); }
    static AgentState working() { return AgentState(Case::working); }
    static AgentState done() { return AgentState(Case::done); }
    static AgentState needsYou(std::string message) { return AgentState(Case::needsYou, std::move(message)); }

    Case kind() const { return case_; }
    // The text of `needsYou`; empty for every other case.
    const std::string& message() const { return message_; }
    bool is(Case c) const { return case_ == c; }

    // none and idle 0, working 1, done 2, needsYou 3.
    int urgency() const;
    // The case name, and for needsYou the message: needsYou("…").
    std::string description() const;

    friend bool operator==(const AgentState&, const AgentState&) = default;

    static constexpr const char* defaultNeedsYouMessage = "Claude needs you";

private:
    explicit AgentState(Case c, std::string message = {}) : case_(c), message_(std::move(message)) {}

    Case case_ = Case::none;
    std::string message_;
};

} // namespace corvalune::app
