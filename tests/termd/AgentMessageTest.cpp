// Hook messages as they arrive on the agent socket: which byte strings are one message, and which keys of
// the hook's object the daemon keeps.

#include "termd/AgentMessage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalune::termd {
namespace {

// Feeds byte strings straight to the parser, with no socket or thread in between. Two tables pair
// each text with a label that names the row when a check fails: one for texts that must parse, one
// for texts that must not. The last two tests carry a parsed object on into the event filter, and
// the final one passes that event to the agent state. The constants are shared by the tests;
// `upper` and `lower` spell the same identifier.
const std::string upper = "0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9";
const std::string lower = "0a1b2c3d-4e5f-4061-8283-94a5b6c7d8e9";
const std::string object = R"({"hook_event_name":"Stop"})";

// Views the bytes of `text` in place, so bytes that are not valid UTF-8 arrive unchanged. The view
// ends with the call: the event tests pass a temporary string and read the message afterwards, so
// a result must not point back into the text.
std::optional<AgentMessage::Message> parse(const std::string& text)
{
    return AgentMessage::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(AgentMessageTest, AcceptedMessages)
{
    struct Row {
        const char* name;
        std::string text;
    };
    // In the brace row, counting braces without tracking strings would end the object inside `x`.
    // In the deepest row the outer object plus 127 arrays makes 128 levels.
    const std::vector<Row> rows = {
        {"plain", upper + "\n" + object},
        {"trailing line feed", upper + "\n" + object + "\n"},
        {"trailing spaces and line breaks", upper + "\n" + object + "  \r\n \t"},
        {"lower case with spaces and tabs around", " \t" + lower + "  \t\n" + object},
        {"object over several lines", upper + "\n{\n  \"hook_event_name\":\n  \"Stop\"\n}\n"},
        {"white space before the object", upper + "\n \n\t" + object},
        {"a brace inside a string", upper + "\n{\"hook_event_name\":\"Stop\",\"x\":\"}{\"}"},
        {"nested as deep as allowed",
         upper + "\n{\"hook_event_name\":\"Stop\",\"x\":" + std::string(127, '[') + std::string(127, ']') + "}"},
    };
    for (const Row& row : rows) {
        auto message = parse(row.text);
        // Stops at the first failing row, because the checks below dereference the message.
        ASSERT_TRUE(message.has_value()) << row.name;
        // The lower case row must come out in upper case too.
        EXPECT_EQ(message->id.string(), upper) << row.name;
        EXPECT_EQ(message->object.value("hook_event_name", ""), "Stop") << row.name;
    }
}

TEST(AgentMessageTest, RefusedMessages)
{
    struct Row {
        const char* name;
        std::string text;
    };
    // Several rows hold or end in something that looks complete: the array wraps a valid object,
    // and the unfinished string ends in a brace. In the invalid UTF-8 row, 0xC3 opens a two-byte
    // character but 0x28 cannot continue it.
    const std::vector<Row> rows = {
        {"empty", ""},
        {"no line feed", upper + object},
        {"identifier only", upper},
        {"carriage return before the line feed", upper + "\r\n" + object},
        {"identifier one character short", upper.substr(1) + "\n" + object},
        {"identifier with braces", "{" + upper + "}\n" + object},
        {"identifier without hyphens", "0A1B2C3D4E5F4061828394A5B6C7D8E9\n" + object},
        {"not valid UTF-8 before the line feed", std::string("\xff\xfe") + upper + "\n" + object},
        {"empty first line", "\n" + object},
        {"nothing after the line feed", upper + "\n"},
        {"only white space after the line feed", upper + "\n  \n"},
        {"array", upper + "\n[" + object + "]"},
        {"number", upper + "\n3"},
        {"null", upper + "\nnull"},
        {"string", upper + "\n\"}\""},
        {"closing brace inside an unfinished string", upper + "\n{\"hook_event_name\":\"}"},
        {"unfinished object", upper + "\n{\"hook_event_name\":\"Stop\""},
        {"object followed by more", upper + "\n" + object + " {}"},
        {"object followed by garbage", upper + "\n" + object + "x"},
        {"two lines of identifiers", upper + "\n" + upper + "\n" + object},
        {"invalid UTF-8 inside the object", upper + "\n{\"message\":\"\xc3\x28\"}"},
        // A few MB of nesting must cost neither stack nor memory: refused before anything is built.
        {"nested far too deep", upper + "\n{\"hook_event_name\":\"Stop\",\"x\":" + std::string(3'000'000, '[') +
                                    std::string(3'000'000, ']') + "}"},
    };
    for (const Row& row : rows) {
        // Nothing is dereferenced here, so a failing row does not keep the later ones from
        // running.
        EXPECT_FALSE(parse(row.text).has_value()) << row.name;
    }
}

// `session_id` and `cwd` are text as well, yet must go: the key decides, not only the type of its
// value.
TEST(AgentMessageTest, EventKeepsOnlyTheFiveTextKeys)
{
    auto message = parse(upper + "\n" + R"({
        "hook_event_name": "PermissionRequest",
        "notification_type": "permission_prompt",
        "message": "Approve?",
        "tool_name": "Bash",
        "transcript_path": "/home/u/.claude/projects/p/t.jsonl",
        "session_id": "abc",
        "tool_input": {"command": "ls"},
        "cwd": "/tmp"
    })");
    ASSERT_TRUE(message.has_value());
    const AgentEvent expected = {
        {"hook_event_name", "PermissionRequest"},
        {"notification_type", "permission_prompt"},
        {"message", "Approve?"},
        {"tool_name", "Bash"},
        {"transcript_path", "/home/u/.claude/projects/p/t.jsonl"},
    };
    // Compares the whole event, so an extra key fails as surely as a missing one.
    EXPECT_EQ(AgentMessage::event(message->object), expected);
}

TEST(AgentMessageTest, EventDropsKeysWhoseValuesAreNotText)
{
    // Each kept key gets a different non-text type. The message still parses, as the types are
    // judged only when the event is made.
    auto message = parse(upper + "\n" + R"({
        "hook_event_name": 7,
        "notification_type": null,
        "message": ["a"],
        "tool_name": {"name": "Bash"},
        "transcript_path": true
    })");
    ASSERT_TRUE(message.has_value());
    const AgentEvent event = AgentMessage::event(message->object);
    EXPECT_TRUE(event.empty());
    // With its name dropped, the event leaves the agent state as it was.
    EXPECT_EQ(AgentState::after(event, AgentState::working()), AgentState::working());
}

} // namespace
} // namespace corvalune::termd
