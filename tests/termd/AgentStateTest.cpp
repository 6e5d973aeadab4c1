// The agent state machine: every hook event row, including those that keep the current state, and the
// wire form peers receive.

#include "termd/AgentState.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvalune::termd {
namespace {

// One step of the machine. Rows are filled by position, and swapping from and expected would still
// compile because both have the same type, so keep the order of the members.
struct Row {
    const char* name;
    AgentEvent event;
    AgentState from;
    AgentState expected;
};

const AgentState none = AgentState::none();
const AgentState idle = AgentState::idle();
const AgentState working = AgentState::working();
const AgentState done = AgentState::done();
// Holds a text that no event in the table sends, so a row that ends in this state shows the old
// message was kept, not written again.
const AgentState asking = AgentState::needsYou("Older question");

// Builds the table from events given as field names and values. The outcome hangs on
// hook_event_name, and for Notification on notification_type too; both are compared with case, and
// a missing or unknown value leaves the state as it was. The start state matters for idle_prompt:
// none, idle and working become idle, but done and needsYou stay.
std::vector<Row> rows()
{
    using E = AgentEvent;
    // PermissionRequest builds its text from tool_name: Bash is used as it is, mcp__server__tool
    // is cut to "tool", my__tool stays whole, and no name gives "a tool". It replaces a message
    // already there. A Notification that needs the user does not: from asking, the message X is
    // dropped and "Older question" stays. Without a message of its own it gives "Claude needs
    // you".
    return {
        {"no event name keeps none", E{{"message", "hi"}}, none, none},
        {"no event name keeps needsYou", E{{"notification_type", "idle_prompt"}}, asking, asking},
        {"no event name keeps done", E{}, done, done},
        {"SessionStart", E{{"hook_event_name", "SessionStart"}}, none, idle},
        {"SessionStart from needsYou", E{{"hook_event_name", "SessionStart"}}, asking, idle},
        {"UserPromptSubmit", E{{"hook_event_name", "UserPromptSubmit"}}, idle, working},
        {"PreToolUse", E{{"hook_event_name", "PreToolUse"}}, asking, working},
        {"PostToolUse", E{{"hook_event_name", "PostToolUse"}}, done, working},
        {"PostToolUseFailure", E{{"hook_event_name", "PostToolUseFailure"}}, none, working},
        {"PermissionRequest with a tool", E{{"hook_event_name", "PermissionRequest"}, {"tool_name", "Bash"}}, working,
         AgentState::needsYou("Claude wants to use Bash")},
        {"PermissionRequest without a tool replaces a message", E{{"hook_event_name", "PermissionRequest"}}, asking,
         AgentState::needsYou("Claude wants to use a tool")},
        {"PermissionRequest for a server tool",
         E{{"hook_event_name", "PermissionRequest"}, {"tool_name", "mcp__server__tool"}}, working,
         AgentState::needsYou("Claude wants to use tool")},
        {"PermissionRequest for a server tool with underscores",
         E{{"hook_event_name", "PermissionRequest"}, {"tool_name", "mcp__files__read_file"}}, idle,
         AgentState::needsYou("Claude wants to use file")},
        {"PermissionRequest keeps a name without the prefix",
         E{{"hook_event_name", "PermissionRequest"}, {"tool_name", "my__tool"}}, idle,
         AgentState::needsYou("Claude wants to use my__tool")},
        {"permission_prompt with a message",
         E{{"hook_event_name", "Notification"},
           {"notification_type", "permission_prompt"},
           {"message", "Approve edit?"}},
         working, AgentState::needsYou("Approve edit?")},
        {"permission_prompt without a message",
         E{{"hook_event_name", "Notification"}, {"notification_type", "permission_prompt"}}, none,
         AgentState::needsYou("Claude needs you")},
        {"elicitation_dialog from done",
         E{{"hook_event_name", "Notification"}, {"notification_type", "elicitation_dialog"}, {"message", "X"}}, done,
         AgentState::needsYou("X")},
        {"elicitation_url_dialog from idle",
         E{{"hook_event_name", "Notification"}, {"notification_type", "elicitation_url_dialog"}}, idle,
         AgentState::needsYou("Claude needs you")},
        {"agent_needs_input from idle",
         E{{"hook_event_name", "Notification"}, {"notification_type", "agent_needs_input"}}, idle,
         AgentState::needsYou("Claude needs you")},
        {"a second needs-you notification keeps the first message",
         E{{"hook_event_name", "Notification"}, {"notification_type", "elicitation_dialog"}, {"message", "X"}}, asking,
         asking},
        {"idle_prompt from none", E{{"hook_event_name", "Notification"}, {"notification_type", "idle_prompt"}}, none,
         idle},
        {"idle_prompt from idle", E{{"hook_event_name", "Notification"}, {"notification_type", "idle_prompt"}}, idle,
         idle},
        {"idle_prompt from working", E{{"hook_event_name", "Notification"}, {"notification_type", "idle_prompt"}},
         working, idle},
        {"idle_prompt keeps done", E{{"hook_event_name", "Notification"}, {"notification_type", "idle_prompt"}}, done,
         done},
        {"idle_prompt keeps needsYou", E{{"hook_event_name", "Notification"}, {"notification_type", "idle_prompt"}},
         asking, asking},
        {"Notification without a type, even with a message",
         E{{"hook_event_name", "Notification"}, {"message", "Look"}}, working, working},
        {"Notification of another type", E{{"hook_event_name", "Notification"}, {"notification_type", "auth_success"}},
         idle, idle},
        {"Notification type compared with case",
         E{{"hook_event_name", "Notification"}, {"notification_type", "Permission_Prompt"}}, idle, idle},
        {"Stop", E{{"hook_event_name", "Stop"}}, working, done},
        {"StopFailure", E{{"hook_event_name", "StopFailure"}}, working, done},
        {"Stop from needsYou", E{{"hook_event_name", "Stop"}}, asking, done},
        {"stop in lower case is unknown", E{{"hook_event_name", "stop"}}, working, working},
        {"SessionEnd from needsYou", E{{"hook_event_name", "SessionEnd"}}, asking, none},
        {"SessionEnd from working", E{{"hook_event_name", "SessionEnd"}}, working, none},
        {"SessionEnd from none", E{{"hook_event_name", "SessionEnd"}}, none, none},
        {"unknown name", E{{"hook_event_name", "SubagentStop"}}, asking, asking},
        {"empty name", E{{"hook_event_name", ""}}, done, done},
    };
}

TEST(AgentStateTest, AfterFollowsTheTransitionTable)
{
    // Rows stand alone: each takes its start state from the table, not from the result before it,
    // so they can be added or moved freely.
    for (const Row& row : rows()) {
        // EXPECT does not stop the loop, so one run reports every broken row, told apart by name.
        // The check is only as strong as the equality of AgentState, which the next test pins
        // down.
        EXPECT_EQ(AgentState::after(row.event, row.from), row.expected) << row.name;
    }
}

TEST(AgentStateTest, EqualityIncludesTheMessage)
{
    EXPECT_EQ(AgentState::needsYou("a"), AgentState::needsYou("a"));
    // Same state, different text: an equality that looked at the state alone would let wrong
    // messages through the transition table.
    EXPECT_NE(AgentState::needsYou("a"), AgentState::needsYou("b"));
    EXPECT_NE(AgentState::idle(), AgentState::done());
    EXPECT_EQ(AgentState(), AgentState::none());
}

TEST(AgentStateTest, WireFormCarriesTheMessageOnlyForNeedsYou)
{
    struct WireRow {
        AgentState state;
        const char* json;
    };
    // The last row shows that the state, not the text, decides whether message is present: an
    // empty question still sends the key with an empty value, while the other four states have no
    // such key.
    const std::vector<WireRow> table = {
        {AgentState::none(), R"({"state":"none"})"},
        {AgentState::idle(), R"({"state":"idle"})"},
        {AgentState::working(), R"({"state":"working"})"},
        {AgentState::done(), R"({"state":"done"})"},
        {AgentState::needsYou("Claude wants to use Bash"),
         R"({"message":"Claude wants to use Bash","state":"needsYou"})"},
        {AgentState::needsYou(""), R"({"message":"","state":"needsYou"})"},
    };
    for (const WireRow& row : table) {
        // Compares the whole text, so an extra key, a space or another order of keys fails;
        // message has to come before state.
        EXPECT_EQ(json::dump(row.state.wire().toJson()), row.json);
    }
}

} // namespace
} // namespace corvalune::termd
