#pragma once
// A JSON document changed in its own text, for files that are not only ours (a user's settings, a file a
// link names): what is not changed keeps its bytes (key order, numbers as written, duplicate keys, spacing,
// what follows the document), and a changed container keeps the spacing of the members it keeps. New values
// are written in the document's own indentation, compact in a container written on one line.

#include "protocol/Json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::json {

class TextDocument {
public:
    using Id = std::size_t;

    // None for text that parse() refuses.
    static std::optional<TextDocument> parse(std::string_view text);

    Id root() const { return 0; }
    bool isObject(Id node) const;
    bool isArray(Id node) const;
    // The value of a node of the text as read (a removed one included); an appended one's as given.
    Json value(Id node) const;
    // The members of an object that are still there, in order, duplicate keys included.
    std::vector<std::pair<std::string, Id>> members(Id object) const;
    // The elements of an array that are still there, in order.
    std::vector<Id> elements(Id array) const;

    // Removes an element from its array or a member from its object.
    void remove(Id node);
    // Writes `value` in place of the node's text.
    void replace(Id node, const Json& value);
    // Adds `value` after the array's last element.
    void append(Id array, const Json& value);
    // Adds a member after the object's last one.
    void append(Id object, const std::string& key, const Json& value);
    // Every member named `key` takes `value`, or one is added when there is none.
    void set(Id object, const std::string& key, const Json& value);
    // Removes every member named `key`.
    void erase(Id object, const std::string& key);

    bool changed() const { return changed_; }
    std::string text() const;

private:
    enum class Kind { object, array, scalar };
    struct Node {
        Kind kind = Kind::scalar;
        // The value's bytes in the text; an added node has none.
        std::size_t begin = 0, end = 0;
        Id parent = 0;
        // A member's key as read, and its text from the key's opening quote to the value.
        std::string key;
        std::size_t keyBegin = 0;
        // The spacing before the element or member (after the bracket or comma).
        std::string lead;
        std::vector<Id> children;
        // The spacing before the closing bracket.
        std::string closing;
        std::optional<Json> replacement;
        bool added = false;
        bool removed = false;
        bool touched = false;
    };

    explicit TextDocument(std::string text) : text_(std::move(text)) {}
    std::size_t scan(std::size_t at, Id parent);
    Id add(Id container, const Json& value, std::string key);
    void touch(Id node);
    std::string lineIndent(std::size_t at) const;
    std::string dumped(const Json& value, const std::optional<std::string>& indent) const;
    std::string render(Id node, const std::optional<std::string>& indent) const;

    std::string text_;
    std::vector<Node> nodes_;
    // The document's indentation step and its spacing around a member's colon.
    std::string unit_ = "  ";
    std::string colon_ = ": ";
    bool changed_ = false;
};

} // namespace corvalune::json
