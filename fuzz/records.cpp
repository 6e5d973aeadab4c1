// Every record decoder takes any bytes without crashing, and whatever decodes re-encodes and decodes to the same value.
#include "protocol/Records.hpp"

#include <cstdlib>

using namespace corvalune;
using namespace corvalune::TermProtocol;

namespace {

template <class T>
void check(ByteView input)
{
    auto value = decode<T>(input);
    if (!value) return;
    auto again = decode<T>(encode(*value));
    if (!again) std::abort();
    // Texts with invalid UTF-8 cannot reach here (the parser refuses them), so the round trip is exact.
    if (!(*again == *value)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteView input(data, size);
    check<Hello>(input);
    check<Welcome>(input);
    check<Size>(input);
    check<CreateRequest>(input);
    check<std::vector<SessionInfo>>(input);
    check<ProcessInfo>(input);
    check<Exit>(input);
    check<AgentWire>(input);
    check<RemoteConfig>(input);
    check<RemoteStatus>(input);
    check<PairRequest>(input);
    check<PairNonce>(input);
    check<PairCommit>(input);
    check<PairPrompt>(input);
    check<PairDecision>(input);
    check<PairResult>(input);
    check<Auth>(input);
    check<Revoke>(input);
    check<SizeOwner>(input);
    check<TailnetStatus>(input);
    return 0;
}
