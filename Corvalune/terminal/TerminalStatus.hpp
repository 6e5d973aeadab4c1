#pragma once
// The summary of the terminal tabs that the closed island, the island and the home page observe.
// Written only by the tab model on the main thread, and only when a value really changes.

#include "Corvalune/base/Published.hpp"
#include "Corvalune/terminal/AgentState.hpp"

#include <string>

namespace corvalune::app {

class TerminalStatus {
public:
    // What the current tab is doing.
    class Activity {
    public:
        enum class Case { none, idle, running };

        Activity() = default;
        static Activity none() { return Activity(); }
        static Activity idle() { return Activity(Case::idle, {}); }
        static Activity running(std::string symbol) { return Activity(Case::running, std::move(symbol)); }

        Case kind() const { return case_; }
        // The label symbol of the foreground program; empty unless running.
        const std::string& symbol() const { return symbol_; }

        friend bool operator==(const Activity&, const Activity&) = default;

    private:
        Activity(Case c, std::string symbol) : case_(c), symbol_(std::move(symbol)) {}
        Case case_ = Case::none;
        std::string symbol_;
    };

    static TerminalStatus& shared();

    TerminalStatus() = default;
    TerminalStatus(const TerminalStatus&) = delete;
    TerminalStatus& operator=(const TerminalStatus&) = delete;

    Published<Activity> activity{Activity::none()};
    Published<bool> needsAttention{false};
    Published<int> tabCount{0};
    Published<AgentState> agent{AgentState::none()};
};

} // namespace corvalune::app
