#pragma once
// The music side's preference switches, readable from the engine's queue and the players' threads. The app
// copies its settings in on the main thread; the players only read.

#include <atomic>
#include <cstdint>
#include <memory>

namespace corvalune::app {

struct MediaSwitches {
    std::atomic<bool> enableAppleMusic{true};
    std::atomic<bool> enableSpotify{true};
    std::atomic<bool> enableSystemPlayer{true};
    std::atomic<bool> enableBrowserScripting{true};
    std::atomic<bool> enableBrowserBridge{true};
    std::atomic<std::int64_t> bridgePort{17872};
    std::atomic<bool> enableMediaKeys{false};
};

using MediaSwitchesRef = std::shared_ptr<MediaSwitches>;

} // namespace corvalune::app
