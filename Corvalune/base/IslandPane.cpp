/*
 * Converts panes to raw texts and back by scanning one shared table, so the two directions cannot
 * disagree.
 */
#include "Corvalune/base/IslandPane.hpp"

#include <array>
#include <utility>

namespace corvalune::app {
namespace {

constexpr std::array<std::pair<IslandPane, std::string_view>, 4> panes{{
    {IslandPane::player, "player"},
    {IslandPane::lyrics, "lyrics"},
    {IslandPane::timer, "timer"},
    {IslandPane::terminal, "terminal"},
}};

} // namespace

std::string_view rawValue(IslandPane pane)
{
    for (const auto& [value, text] : panes)
        if (value == pane) return text;
    // Reached only by a value with no row in the table, such as a newly added enumerator.
    return "player";
}

std::optional<IslandPane> islandPaneFromRaw(std::string_view raw)
{
    for (const auto& [value, text] : panes)
        if (text == raw) return value;
    return std::nullopt;
}

} // namespace corvalune::app
