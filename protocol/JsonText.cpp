/*
 * Edits a JSON document while leaving its unedited bytes alone. Parsing scans the text once into a
 * flat vector of nodes, each holding offsets into that text, and a node's Id is its index there.
 * Edits never alter the text or drop nodes, so Ids and offsets stay valid; they only set a
 * replacement, a removed flag or an added node, and mark the path up to the root as touched.
 * Rendering then walks down from the root, copying untouched spans as they are and rebuilding just
 * the touched containers.
 */
#include "protocol/JsonText.hpp"

namespace corvalune::json {

namespace {

// The four characters JSON allows between tokens; std::isspace would accept more and depends on
// the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(const std::string& text, std::size_t at)
{
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// From a string's opening quote to just after its closing one.
std::size_t stringEnd(const std::string& text, std::size_t at)
{
    for (++at; at < text.size() && text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
    return at + 1;
}

// With the replace handler, invalid UTF-8 in a given string becomes U+FFFD; the default handler
// would throw.
std::string scalarText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

} // namespace

std::optional<TextDocument> TextDocument::parse(std::string_view text)
{
    // Checked whole first (nesting, UTF-8, one value): the scan below then only finds where things are.
    if (!corvalune::json::parse(text)) return std::nullopt;
    TextDocument document{std::string(text)};
    // The node list is still empty, so the outermost value gets Id 0, which root(), touch() and
    // render() rely on.
    document.scan(skipSpace(document.text_, 0), 0);
    const std::string& bytes = document.text_;
    // The indentation step: the spacing of the first indented line (one level inside the outermost value).
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        std::size_t end = at + 1;
        while (end < bytes.size() && (bytes[end] == ' ' || bytes[end] == '\t')) ++end;
        // Lines that are blank or hold nothing but spaces say nothing about the step and are
        // passed over. With "{\n    \"a\": 1\n}" the step becomes four spaces; if no line is
        // indented, the two-space default stays.
        if (end > at + 1 && end < bytes.size() && !isSpace(bytes[end])) {
            document.unit_ = bytes.substr(at + 1, end - at - 1);
            break;
        }
    }
    return document;
}

// Reads the value at `at`, recursing into children, and returns the offset just after it. `at`
// must be on the value's first character. Indexing is unchecked because parse() has already
// accepted the whole text.
std::size_t TextDocument::scan(std::size_t at, Id parent)
{
    // Nodes are reached by index throughout, since the recursive call grows the vector and would
    // leave a reference dangling.
    const Id id = nodes_.size();
    nodes_.push_back(Node{});
    nodes_[id].parent = parent;
    nodes_[id].begin = at;
    const char open = text_[at];
    if (open == '{' || open == '[') {
        nodes_[id].kind = open == '{' ? Kind::object : Kind::array;
        const char close = open == '{' ? '}' : ']';
        bool firstColon = true;
        std::size_t cursor = at + 1;
        for (;;) {
            const std::size_t start = skipSpace(text_, cursor);
            if (text_[start] == close) {
                nodes_[id].closing = text_.substr(cursor, start - cursor);
                at = start + 1;
                break;
            }
            std::string key;
            std::size_t valueAt = start;
            if (open == '{') {
                const std::size_t keyEnd = stringEnd(text_, start);
                auto decoded = Json::parse(text_.substr(start, keyEnd - start), nullptr, false);
                if (decoded.is_string()) key = decoded.get<std::string>();
                // Steps over spacing, the colon, then spacing again. For `"a" : 1` keyEnd is 3 and
                // valueAt is 6, which makes colon_ " : ". It is taken from the outermost object's
                // first member alone.
                valueAt = skipSpace(text_, skipSpace(text_, keyEnd) + 1);
                if (firstColon && id == 0) colon_ = text_.substr(keyEnd, valueAt - keyEnd);
                firstColon = false;
            }
            // The child's Id is known before the call because scan() pushes its own node first.
            const Id child = nodes_.size();
            const std::size_t after = scan(valueAt, id);
            nodes_[child].lead = text_.substr(cursor, start - cursor);
            nodes_[child].key = std::move(key);
            nodes_[child].keyBegin = start;
            nodes_[id].children.push_back(child);
            const std::size_t next = skipSpace(text_, after);
            if (text_[next] == ',') {
                cursor = next + 1;
                continue;
            }
            nodes_[id].closing = text_.substr(after, next - after);
            at = next + 1;
            break;
        }
    } else if (open == '"') {
        at = stringEnd(text_, at);
    } else {
        // Numbers, true, false and null run up to the next delimiter, or to the end of the text
        // for an outermost scalar.
        while (at < text_.size() && !isSpace(text_[at]) && text_[at] != ',' && text_[at] != ']' && text_[at] != '}')
            ++at;
    }
    nodes_[id].end = at;
    return at;
}

// A replacement decides over the kind that was read: an object replaced by a number is no longer
// an object.
bool TextDocument::isObject(Id node) const
{
    const auto& n = nodes_[node];
    return n.replacement ? n.replacement->is_object() : n.kind == Kind::object;
}

bool TextDocument::isArray(Id node) const
{
    const auto& n = nodes_[node];
    return n.replacement ? n.replacement->is_array() : n.kind == Kind::array;
}

Json TextDocument::value(Id node) const
{
    const auto& n = nodes_[node];
    // An added node has no bytes in the text but always carries a replacement, so it never reaches
    // the parse below.
    if (n.replacement) return *n.replacement;
    return Json::parse(text_.substr(n.begin, n.end - n.begin), nullptr, false);
}

std::vector<std::pair<std::string, TextDocument::Id>> TextDocument::members(Id object) const
{
    std::vector<std::pair<std::string, Id>> out;
    // Once a container is replaced, its child nodes no longer describe it, so none are listed.
    if (nodes_[object].replacement || nodes_[object].kind != Kind::object) return out;
    for (Id child : nodes_[object].children)
        if (!nodes_[child].removed) out.emplace_back(nodes_[child].key, child);
    return out;
}

std::vector<TextDocument::Id> TextDocument::elements(Id array) const
{
    std::vector<Id> out;
    if (nodes_[array].replacement || nodes_[array].kind != Kind::array) return out;
    for (Id child : nodes_[array].children)
        if (!nodes_[child].removed) out.push_back(child);
    return out;
}

// Marks the node and its ancestors up to the root. render() copies an untouched container whole,
// so a gap in this chain would lose the edit.
void TextDocument::touch(Id node)
{
    changed_ = true;
    for (;;) {
        nodes_[node].touched = true;
        if (node == 0) break;
        node = nodes_[node].parent;
    }
}

void TextDocument::remove(Id node)
{
    // The root cannot be removed, and a second removal does nothing. The parent is touched, not
    // the node, as the parent is what must be rebuilt.
    if (node == 0 || nodes_[node].removed) return;
    nodes_[node].removed = true;
    touch(nodes_[node].parent);
}

void TextDocument::replace(Id node, const Json& value)
{
    nodes_[node].replacement = value;
    touch(node);
}

TextDocument::Id TextDocument::add(Id container, const Json& value, std::string key)
{
    const Id id = nodes_.size();
    Node node;
    node.parent = container;
    node.key = std::move(key);
    // The kind keeps its scalar default; isObject(), isArray() and render() go by the replacement
    // instead.
    node.replacement = value;
    node.added = true;
    nodes_.push_back(std::move(node));
    nodes_[container].children.push_back(id);
    touch(id);
    return id;
}

void TextDocument::append(Id array, const Json& value)
{
    // Does nothing for a non-array or a replaced or added one: render() writes a replacement
    // without looking at children.
    if (isArray(array) && !nodes_[array].replacement) add(array, value, {});
}

void TextDocument::append(Id object, const std::string& key, const Json& value)
{
    if (isObject(object) && !nodes_[object].replacement) add(object, value, key);
}

void TextDocument::set(Id object, const std::string& key, const Json& to)
{
    bool found = false;
    for (auto& [name, child] : members(object)) {
        if (name != key) continue;
        // A value that reads the same keeps its text (a number as written).
        if (value(child) != to) replace(child, to);
        found = true;
    }
    if (!found) append(object, key, to);
}

void TextDocument::erase(Id object, const std::string& key)
{
    for (auto& [name, child] : members(object))
        if (name == key) remove(child);
}

// Leading spaces and tabs of the line holding `at`, not the column of `at`: for a brace after `
// "a": ` it gives four spaces.
std::string TextDocument::lineIndent(std::size_t at) const
{
    std::size_t start = text_.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::size_t end = start;
    while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t')) ++end;
    return text_.substr(start, end - start);
}

// `indent` is the indentation of the line the value starts on; none means all on one line. With an
// empty indent and a two-space step, [1] becomes "[\n  1\n]".
std::string TextDocument::dumped(const Json& value, const std::optional<std::string>& indent) const
{
    if (!value.is_object() && !value.is_array()) return scalarText(value);
    if (value.empty()) return value.is_object() ? "{}" : "[]";
    const bool object = value.is_object();
    std::optional<std::string> inner;
    if (indent) inner = *indent + unit_;
    // On one line, members are spaced as the document spaces them.
    const std::string comma = colon_.find(' ') != std::string::npos ? ", " : ",";
    std::string out(1, object ? '{' : '[');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        out += first ? "" : (inner ? "," : comma);
        if (inner) out += "\n" + *inner;
        if (object) out += scalarText(Json(it.key())) + colon_;
        out += dumped(*it, inner);
        first = false;
    }
    if (indent) out += "\n" + *indent;
    out += object ? '}' : ']';
    return out;
}

std::string TextDocument::render(Id id, const std::optional<std::string>& indent) const
{
    const Node& node = nodes_[id];
    if (node.replacement) return dumped(*node.replacement, indent);
    const std::string original = text_.substr(node.begin, node.end - node.begin);
    if (!node.touched || node.kind == Kind::scalar) return original;

    // A container on several lines gets new members on lines of their own, one step further in; an empty one
    // follows its parent, and an empty document takes lines.
    bool multiline = original.find('\n') != std::string::npos;
    bool hadChildren = false;
    // Removed children count here: their spacing and the closing spacing still show how the
    // container was written.
    for (Id child : node.children) hadChildren = hadChildren || !nodes_[child].added;
    if (!hadChildren && id == 0) {
        multiline = true;
    } else if (!hadChildren) {
        const Node& parent = nodes_[node.parent];
        multiline = text_.substr(parent.begin, parent.end - parent.begin).find('\n') != std::string::npos;
    }
    const std::string here = lineIndent(node.begin);
    // Spacing for a new member: as the last one read (after a comma when there was one); else a line of its own.
    std::string newLead = multiline ? "\n" + here + unit_ : "";
    std::string firstLead;
    bool sawFirst = false;
    for (Id child : node.children) {
        if (nodes_[child].added) continue;
        if (!sawFirst) {
            // Spacing before the first member often differs from that after a comma. In `[1, 2]`
            // they are "" and " ", so an appended 3 gives `[1, 2, 3]`.
            firstLead = nodes_[child].lead;
            // After a comma on one line, spaced as the document spaces its colons.
            newLead = multiline ? firstLead : (colon_.find(' ') != std::string::npos ? " " : "");
            sawFirst = true;
        } else {
            newLead = nodes_[child].lead;
        }
    }

    std::string out(1, node.kind == Kind::object ? '{' : '[');
    bool first = true;
    for (Id child : node.children) {
        const Node& item = nodes_[child];
        if (item.removed) continue;
        std::string lead = item.added ? newLead : item.lead;
        // When the original first member is gone, the next one read takes its spacing: `[1, 2]`
        // without the 1 becomes `[2]`, not `[ 2]`.
        if (first && !item.added && sawFirst) lead = firstLead;
        if (!first) out += ",";
        out += lead;
        std::optional<std::string> childIndent;
        if (multiline) {
            auto line = lead.rfind('\n');
            // Nested lines are indented from the line the child sits on: for an added child, what
            // follows the last newline in its lead.
            childIndent =
                item.added ? (line == std::string::npos ? here : lead.substr(line + 1)) : lineIndent(item.begin);
        }
        // A read member keeps its key text and colon spacing even when its value is replaced.
        if (node.kind == Kind::object)
            out += item.added ? scalarText(Json(item.key)) + colon_
                              : text_.substr(item.keyBegin, item.begin - item.keyBegin);
        out += render(child, childIndent);
        first = false;
    }
    // A container left with no members closes at once, as {} or [], without the old spacing.
    if (!first) out += hadChildren ? node.closing : (multiline ? "\n" + here : "");
    out += node.kind == Kind::object ? '}' : ']';
    return out;
}

std::string TextDocument::text() const
{
    const Node& root = nodes_[0];
    // Whatever stands before and after the outermost value is copied, so with no edits the result
    // equals the input.
    return text_.substr(0, root.begin) + render(0, lineIndent(root.begin)) + text_.substr(root.end);
}

} // namespace corvalune::json
