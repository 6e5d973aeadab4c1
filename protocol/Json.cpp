/*
 * Converts between JSON text and values, and reads scalars out of them, reporting bad input by
 * return value. Nesting is bounded by a scan before the library builds anything. The scalar
 * getters write to their output only once all checks have passed, so a failed read leaves the
 * caller's variable unchanged.
 */
#include "protocol/Json.hpp"

#include <cmath>
#include <limits>

namespace corvalune::json {

bool withinNestingLimit(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // An escape covers exactly one character, so the quote in \" does not end the string
            // and brackets after it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 128th open level passes and the 129th fails.
            if (++depth > maxNesting) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer must not wrap the unsigned count; mismatched brackets are left for
            // the parser to refuse.
            --depth;
        }
    }
    return true;
}

std::optional<Json> parse(std::span<const std::uint8_t> bytes)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<Json> parse(std::string_view text)
{
    if (!withinNestingLimit(text)) return std::nullopt;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The library's default handler would throw on invalid UTF-8.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::vector<std::uint8_t> dumpBytes(const Json& value)
{
    std::string text = dump(value);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool get(const Json& value, bool& out)
{
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

bool get(const Json& value, std::int64_t& out)
{
    // Unsigned comes first because is_number_integer is true for it too, and 9223372036854775808
    // read as signed would turn negative.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_float()) {
        // An integral number written with a fraction part (3.0) still reads as an integer.
        double d = value.get<double>();
        // The bounds lie just inside the 64-bit range, since casting a double beyond it is
        // undefined; 3.5 is refused for its fraction.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    return false;
}

bool get(const Json& value, std::int32_t& out)
{
    std::int64_t wide = 0;
    if (!get(value, wide)) return false;
    // 2147483648 fits the wide read but is refused here instead of wrapping.
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(wide);
    return true;
}

bool get(const Json& value, double& out)
{
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

bool get(const Json& value, std::string& out)
{
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

bool get(const Json& value, Uuid& out)
{
    if (!value.is_string()) return false;
    auto parsed = Uuid::parse(value.get_ref<const std::string&>());
    if (!parsed) return false;
    out = *parsed;
    return true;
}

} // namespace corvalune::json
