#pragma once
// The island's three states and the short banners its closed form may show.

#include <string>
#include <variant>

namespace corvalune::app {

enum class NotchState { closed, hovering, open };

const char* notchStateName(NotchState state);

// A short banner that drops out of the closed island for a few seconds.
struct NotchPeek {
    struct Song {
        std::string title;
        std::string artist;
        bool operator==(const Song&) const = default;
    };
    struct Charging {
        int level = 0; // percent, 0...100
        bool isFull = false;
        bool operator==(const Charging&) const = default;
    };

    std::variant<Song, Charging> value;

    static NotchPeek song(std::string title, std::string artist) { return {Song{std::move(title), std::move(artist)}}; }
    static NotchPeek charging(int level, bool isFull) { return {Charging{level, isFull}}; }

    bool isSong() const { return std::holds_alternative<Song>(value); }
    bool isCharging() const { return std::holds_alternative<Charging>(value); }
    const Song* asSong() const { return std::get_if<Song>(&value); }
    const Charging* asCharging() const { return std::get_if<Charging>(&value); }

    bool operator==(const NotchPeek&) const = default;
};

inline const char* notchStateName(NotchState state)
{
    switch (state) {
    case NotchState::closed: return "closed";
    case NotchState::hovering: return "hovering";
    case NotchState::open: return "open";
    }
    return "closed";
}

} // namespace corvalune::app
