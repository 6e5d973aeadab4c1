// Edits in a document's own text: only what changes is rewritten, in the document's own style; key order,
// numbers as written, duplicate keys and spacing elsewhere stay byte for byte.
#include "protocol/JsonText.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvalune::json {
namespace {

using Edit = std::function<void(TextDocument&)>;

// Runs edits on a parsed TextDocument and compares the resulting text byte for byte with a written
// one. Values are reached by Id, starting from root and going down through members and elements;
// this helper does the step by key and takes the first match. A missing key fails the test but
// returns the object itself, so the edit goes on with a valid Id. Each table row gets a document
// of its own, so no edit affects another.
TextDocument::Id member(const TextDocument& document, TextDocument::Id object, const std::string& key)
{
    for (const auto& [name, id] : document.members(object))
        if (name == key) return id;
    ADD_FAILURE() << "no member " << key;
    return object;
}

TEST(JsonText, EditsTable)
{
    struct Row {
        const char* what;
        std::string before;
        Edit edit;
        std::string after;
    };
    // With 24 digits this is beyond a 64-bit integer and beyond what a double holds exactly, so it
    // comes through only if its text is kept.
    const std::string big = "123456789012345678901234";
    const Row rows[] = {
        {"nothing changed", "{ \"b\":1, \"a\" : 1.50 }\n", [](TextDocument&) {}, "{ \"b\":1, \"a\" : 1.50 }\n"},
        {"a value replaced, the rest as written",
         "{\n  \"z\": " + big + ",\n  \"a\": 1,\n  \"a\": 2,\n  \"m\": 1e2\n}\n",
         [](TextDocument& d) { d.set(d.root(), "m", 3); },
         "{\n  \"z\": " + big + ",\n  \"a\": 1,\n  \"a\": 2,\n  \"m\": 3\n}\n"},
        {"every duplicate of a key set", R"({"k":1,"x":0,"k":2})", [](TextDocument& d) { d.set(d.root(), "k", "v"); },
         R"({"k":"v","x":0,"k":"v"})"},
        {"the same value keeps its text", R"({"k": 1.0})", [](TextDocument& d) { d.set(d.root(), "k", 1); },
         R"({"k": 1.0})"},
        {"a member added in the file's indentation", "{\n\t\"b\": 0\n}",
         [](TextDocument& d) {
             // The braces make the object {"x": [1, 2]}. The file's tab is the step of
             // indentation, and each deeper level of the new value adds one more.
             d.set(d.root(), "a", nlohmann::json{{"x", {1, 2}}});
         },
         "{\n\t\"b\": 0,\n\t\"a\": {\n\t\t\"x\": [\n\t\t\t1,\n\t\t\t2\n\t\t]\n\t}\n}"},
        {"a member added to an empty file object", "{\n}\n", [](TextDocument& d) { d.set(d.root(), "a", true); },
         "{\n  \"a\": true\n}\n"},
        {"an empty document takes lines", "{}", [](TextDocument& d) { d.set(d.root(), "a", true); },
         "{\n  \"a\": true\n}"},
        {"compact stays compact", R"({"b":[1,2]})",
         [](TextDocument& d) {
             // The new element follows its surroundings: no spaces or line breaks here, because
             // the document has none.
             d.append(member(d, d.root(), "b"), nlohmann::json{{"c", 3}});
         },
         R"({"b":[1,2,{"c":3}]})"},
        {"one-line containers in a document on lines stay on one line", "{\n  \"h\": [{\"k\": 1}, {\"k\": 2}]\n}",
         [](TextDocument& d) {
             // The array's own layout decides, so the new object stays on one line although the
             // document around it uses lines.
             d.append(member(d, d.root(), "h"), nlohmann::json{{"k", 3}});
         },
         "{\n  \"h\": [{\"k\": 1}, {\"k\": 2}, {\"k\": 3}]\n}"},
        {"an empty array on its own line takes lines", "{\n  \"h\": {\n    \"e\": []\n  }\n}",
         [](TextDocument& d) {
             // An empty array has no elements to take a layout from, so the document's lines and
             // its step of two spaces apply, counted from the depth of "e".
             d.append(member(d, member(d, d.root(), "h"), "e"), nlohmann::json{{"k", 1}});
         },
         "{\n  \"h\": {\n    \"e\": [\n      {\n        \"k\": 1\n      }\n    ]\n  }\n}"},
        {"first element removed", "[\n  1,\n  2,\n  3\n]", [](TextDocument& d) { d.remove(d.elements(d.root())[0]); },
         "[\n  2,\n  3\n]"},
        {"last elements removed", "[1, 2, 3]",
         [](TextDocument& d) {
             // The Ids are fetched once and stay valid across a removal: items[2] still means the
             // 3 after the 2 is gone. The commas before both go with them.
             auto items = d.elements(d.root());
             d.remove(items[1]);
             d.remove(items[2]);
         },
         "[1]"},
        {"every element removed", "[\n  1,\n  2\n]",
         [](TextDocument& d) {
             for (auto id : d.elements(d.root())) d.remove(id);
         },
         "[]"},
        {"a key erased, duplicates and all", R"({"a":1, "k":2, "b":3, "k":4})",
         [](TextDocument& d) { d.erase(d.root(), "k"); }, R"({"a":1, "b":3})"},
        {"a removal deep inside, the outside untouched", "{\"o\": {\"l\": [1, {\"x\": 9}]}, \"n\": 0.10}  \n",
         [](TextDocument& d) { d.remove(d.elements(member(d, member(d, d.root(), "o"), "l"))[1]); },
         "{\"o\": {\"l\": [1]}, \"n\": 0.10}  \n"},
        {"a key with escapes found by its meaning", R"({"a\u0062": 1})",
         [](TextDocument& d) { d.set(d.root(), "ab", 2); }, R"({"a\u0062": 2})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto document = TextDocument::parse(row.before);
        ASSERT_TRUE(document);
        row.edit(*document);
        EXPECT_EQ(document->text(), row.after);
        // Whether the document changed must agree with its text, so setting 1 over 1.0, which
        // keeps the old text, does not count as a change.
        EXPECT_EQ(document->changed(), row.before != row.after);
        EXPECT_TRUE(parse(document->text())) << "the result is JSON";
    }
}

TEST(JsonText, RefusesWhatTheReaderRefuses)
{
    // In order: an object left open, a second value after the first, a string that is not UTF-8
    // because 0x28 cannot follow 0xC3, and arrays nested 201 deep. The last has as many closing
    // brackets as opening ones, so only its depth can be refused.
    for (const std::string& text : {std::string("{"), std::string("{} {}"), std::string("{\"a\":\"\xc3\x28\"}"),
                                    "[" + std::string(200, '[') + std::string(201, ']')})
        EXPECT_FALSE(TextDocument::parse(text)) << text;
}

} // namespace
} // namespace corvalune::json
