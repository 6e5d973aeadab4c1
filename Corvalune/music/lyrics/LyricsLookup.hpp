#pragma once
// Where the lyrics controller gets lyrics from: the repository in the app, a fake in tests.

#include "Corvalune/music/lyrics/LyricsQuery.hpp"

#include <functional>

namespace corvalune::app {

class LyricsLookup {
public:
    using Completion = std::function<void(LyricsOutcome)>;
    virtual ~LyricsLookup() = default;
    // Calls `completion` once with the answer, possibly before returning.
    virtual void lyrics(const LyricsQuery& query, Completion completion) = 0;
};

} // namespace corvalune::app
