#pragma once
// Strict, non-throwing JSON reading and compact writing for the protocol's records and the files that use
// the same encoder (the phone store). Missing keys and null are "absent"; any value of the wrong type fails.

#include "protocol/Uuid.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvalune::json {

using Json = nlohmann::json;

// Arrays and objects nested deeper than this are damaged input: far above anything the system writes, and
// a hostile document must not cost the reader its stack or its memory.
inline constexpr std::size_t maxNesting = 128;

// Whether no array or object in `text` lies deeper than `maxNesting` (text inside strings does not count).
// A scan of the bytes that builds nothing, so it is safe on any input.
bool withinNestingLimit(std::string_view text);

// Parses without throwing; nothing for malformed text, bytes that are not valid UTF-8, or nesting deeper
// than `maxNesting`. Every JSON read from a file or a socket goes through here.
std::optional<Json> parse(std::span<const std::uint8_t> bytes);
std::optional<Json> parse(std::string_view text);

// Compact text; text that is not valid UTF-8 is carried with replacement characters.
std::string dump(const Json& value);
std::vector<std::uint8_t> dumpBytes(const Json& value);

// Base64 (standard alphabet with padding), used for byte strings inside documents.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// Typed getters: each returns false when the value has the wrong type.
bool get(const Json& value, bool& out);
bool get(const Json& value, std::int64_t& out);
bool get(const Json& value, std::int32_t& out);
bool get(const Json& value, double& out);
bool get(const Json& value, std::string& out);
bool get(const Json& value, Uuid& out);

template <class T>
concept JsonRecord = requires(const Json& j, const T& t)
{
    {
        T::fromJson(j)
        } -> std::same_as<std::optional<T>>;
    {
        t.toJson()
        } -> std::same_as<Json>;
};

template <JsonRecord T>
bool get(const Json& value, T& out)
{
    auto decoded = T::fromJson(value);
    if (!decoded) return false;
    out = std::move(*decoded);
    return true;
}

template <class T>
bool get(const Json& value, std::vector<T>& out)
{
    if (!value.is_array()) return false;
    std::vector<T> result;
    result.reserve(value.size());
    for (const auto& element : value) {
        T item{};
        if (!get(element, item)) return false;
        result.push_back(std::move(item));
    }
    out = std::move(result);
    return true;
}

inline Json put(bool value) { return value; }
inline Json put(std::int64_t value) { return value; }
inline Json put(std::int32_t value) { return value; }
inline Json put(double value) { return value; }
inline Json put(const std::string& value) { return value; }
inline Json put(const Uuid& value) { return value.string(); }
template <JsonRecord T>
Json put(const T& value)
{
    return value.toJson();
}
template <class T>
Json put(const std::vector<T>& values)
{
    Json array = Json::array();
    for (const auto& v : values) array.push_back(put(v));
    return array;
}

// Reads the fields of one object; any failure sticks.
class ObjectReader {
public:
    explicit ObjectReader(const Json& object) : object_(object), ok_(object.is_object()) {}

    template <class T>
    ObjectReader& required(const char* key, T& out)
    {
        if (!ok_) return *this;
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null() || !get(*it, out)) ok_ = false;
        return *this;
    }

    template <class T>
    ObjectReader& optional(const char* key, std::optional<T>& out)
    {
        if (!ok_) return *this;
        out.reset();
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return *this;
        T value{};
        if (!get(*it, value)) {
            ok_ = false;
            return *this;
        }
        out = std::move(value);
        return *this;
    }

    bool ok() const { return ok_; }

private:
    const Json& object_;
    bool ok_;
};

// Writes fields; absent optionals are left out.
class ObjectWriter {
public:
    template <class T>
    ObjectWriter& field(const char* key, const T& value)
    {
        object_[key] = put(value);
        return *this;
    }
    template <class T>
    ObjectWriter& field(const char* key, const std::optional<T>& value)
    {
        if (value) object_[key] = put(*value);
        return *this;
    }
    Json take() { return std::move(object_); }

private:
    Json object_ = Json::object();
};

} // namespace corvalune::json
