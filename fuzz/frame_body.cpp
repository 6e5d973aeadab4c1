// One WebSocket message body: a frame read from it encodes back to the same bytes; isTyped takes any bytes.
#include "protocol/TermProtocol.hpp"

#include <cstdlib>
#include <cstring>

using namespace corvalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteView input(data, size);
    (void)TermProtocol::isTyped(input);
    auto frame = TermProtocol::Frame::fromBody(input);
    if (!frame) return 0;
    auto body = frame->body();
    if (body.size() != size || std::memcmp(body.data(), data, size) != 0) std::abort();
    return 0;
}
