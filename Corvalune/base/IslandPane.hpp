#pragma once
// The panes of the open island, with the raw texts they are stored and compared by.

#include <optional>
#include <string_view>

namespace corvalune::app {

enum class IslandPane { player, lyrics, timer, terminal };

// "player", "lyrics", "timer", "terminal".
std::string_view rawValue(IslandPane pane);
// Exact match of a raw text; anything else ("Terminal", "") is none.
std::optional<IslandPane> islandPaneFromRaw(std::string_view raw);

} // namespace corvalune::app
