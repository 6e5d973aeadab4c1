// Any byte stream, cut at fuzzer-chosen points: the reader never crashes, never returns an unknown kind, and
// once failed stays failed.
#include "protocol/TermProtocol.hpp"

#include <cstdlib>

using namespace corvalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TermProtocol::FrameReader reader;
    std::size_t at = 0;
    std::size_t step = size > 0 ? (data[0] % 17) + 1 : 1;
    bool wasFailed = false;
    while (at < size) {
        std::size_t n = std::min(step, size - at);
        reader.append(data + at, n);
        at += n;
        while (auto frame = reader.next()) {
            if (!TermProtocol::isKnownKind(static_cast<std::uint8_t>(frame->kind))) std::abort();
            if (wasFailed) std::abort();
            auto again = frame->encoded();
            if (!again || again->size() != frame->payload.size() + 21) std::abort();
        }
        if (wasFailed && !reader.failed()) std::abort();
        wasFailed = reader.failed();
        step = step * 2 + 1;
    }
    return 0;
}
