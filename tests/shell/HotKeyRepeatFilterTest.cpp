// A held hot key acts once: repeats reported either way X can report them are ignored, a new press after
// a release acts, and a hold whose release was lost does not block the key for good.
#include "Corvalune/shell/HotKeyRepeatFilter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvalune::app {
namespace {

struct Event {
    char kind; // 'p' press, 'r' release
    std::uint32_t time;
};

TEST(HotKeyRepeatFilter, Table)
{
    struct Row {
        std::string name;
        std::vector<Event> events;
        std::vector<bool> acts; // one entry per press, in order
    };
    const std::uint32_t nearWrap = 0xFFFFFF00u;
    const std::vector<Row> rows = {
        {"one tap", {{'p', 100}, {'r', 180}}, {true}},
        {"two taps", {{'p', 100}, {'r', 180}, {'p', 400}, {'r', 470}}, {true, true}},
        // Detectable auto-repeat: presses without releases until the key goes up.
        {"held, detectable repeats",
         {{'p', 100}, {'p', 760}, {'p', 800}, {'p', 840}, {'r', 900}, {'p', 1500}},
         {true, false, false, false, true}},
        // Without it every repeat is a release and a press with the same time.
        {"held, release-press pairs",
         {{'p', 100}, {'r', 760}, {'p', 760}, {'r', 800}, {'p', 800}, {'r', 900}, {'p', 1500}},
         {true, false, false, true}},
        {"a quick second tap is not a repeat", {{'p', 100}, {'r', 130}, {'p', 131}}, {true, true}},
        {"held across the clock's wrap",
         {{'p', nearWrap}, {'p', nearWrap + 660}, {'p', nearWrap + 700}, {'r', nearWrap + 750}},
         {true, false, false}},
        // A release that never came: after a quiet spell the next press counts again.
        {"lost release", {{'p', 100}, {'p', 100 + HotKeyRepeatFilter::staleHoldMilliseconds + 1}}, {true, true}},
        {"lost release, repeats still coming", {{'p', 100}, {'p', 1900}, {'p', 3800}}, {true, false, false}},
    };
    for (const Row& row : rows) {
        HotKeyRepeatFilter filter;
        std::vector<bool> acts;
        for (const Event& e : row.events) {
            if (e.kind == 'p') {
                acts.push_back(filter.press(e.time));
                EXPECT_TRUE(filter.isHeld()) << row.name;
            } else {
                filter.release(e.time);
                EXPECT_FALSE(filter.isHeld()) << row.name;
            }
        }
        EXPECT_EQ(acts, row.acts) << row.name;
    }
}

} // namespace
} // namespace corvalune::app
