#pragma once
// Starting and stopping the browser bridge, as the engine's preference hook sees it.

#include <cstdint>

namespace corvalune::app {

class BridgeLifecycle {
public:
    virtual ~BridgeLifecycle() = default;
    virtual void start(std::uint16_t port) = 0;
    virtual void stop() = 0;
};

} // namespace corvalune::app
