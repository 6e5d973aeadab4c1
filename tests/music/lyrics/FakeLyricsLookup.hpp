#pragma once
// A lyrics source for the controller's tests: it keeps every lookup and answers when told.

#include "Corvalune/music/lyrics/LyricsLookup.hpp"

#include "FakeLyricsScheduler.hpp"

#include <optional>
#include <vector>

namespace corvalune::test {

using app::LyricsLookup;
using app::LyricsOutcome;
using app::LyricsQuery;

// Keeps every lookup; answers when told, or at once when `immediate` is set.
class FakeLookup : public LyricsLookup {
public:
    struct Call {
        LyricsQuery query;
        Completion completion;
        double at = 0;
    };
    void lyrics(const LyricsQuery& query, Completion completion) override
    {
        if (immediate) {
            completion(*immediate);
            calls.push_back({query, nullptr, clock ? clock->now() : 0});
            if (afterImmediate) afterImmediate();
            return;
        }
        calls.push_back({query, std::move(completion), clock ? clock->now() : 0});
    }
    std::vector<Call> calls;
    std::optional<LyricsOutcome> immediate;
    std::function<void()> afterImmediate;
    const test::FakeLyricsScheduler* clock = nullptr;
};

} // namespace corvalune::test
