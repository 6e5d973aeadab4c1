// Any bytes on the agent socket: parsing never crashes, and a parsed message always leads to a valid state.
#include "termd/AgentMessage.hpp"
#include "termd/AgentState.hpp"

#include <cstdlib>

using namespace corvalune;
using namespace corvalune::termd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto message = AgentMessage::parse(std::span<const std::uint8_t>(data, size));
    if (!message) return 0;
    if (!message->object.is_object()) std::abort();
    auto event = AgentMessage::event(message->object);
    AgentState state;
    for (int i = 0; i < 3; ++i) {
        state = AgentState::after(event, state);
        auto wire = state.wire();
        if (wire.state.empty()) std::abort();
    }
    return 0;
}
