#pragma once
// A 16-byte identifier in its canonical byte order, written as upper-case text.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvalune {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4) identifier from the system's random source.
    static Uuid random();
    // Accepts the 36-character form in upper or lower case.
    static std::optional<Uuid> parse(std::string_view text);
    static Uuid fromBytes(const std::uint8_t* data);

    bool isNil() const;
    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case.
    std::string string() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace corvalune

template <>
struct std::hash<corvalune::Uuid> {
    std::size_t operator()(const corvalune::Uuid& id) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes) {
            h = (h ^ b) * 1099511628211ull;
        }
        return h;
    }
};
