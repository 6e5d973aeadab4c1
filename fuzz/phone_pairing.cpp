// Any payload as a phone's pairRequest and then as its pairNonce: nothing crashes, every answer is one
// of the known steps, and a cleaned name is never empty and holds no control characters.
#include "termd/remote/Pairing.hpp"

#include <algorithm>
#include <cstdlib>

using namespace corvalune;
using namespace corvalune::termd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Pairing::TimePoint now{};
    Pairing pairing([&] { return now; },
                    [](std::span<std::uint8_t> out) {
                        std::fill(out.begin(), out.end(), 0x5A);
                        return true;
                    });
    pairing.openWindow();
    const ByteView payload(data, size);
    const Bytes fingerprint(32, 1);

    auto request = pairing.requestPairing(1, payload, true, true);
    if (request.action == Pairing::Step::Action::send && !pairing.isCommitted(1)) std::abort();
    auto reveal = pairing.receiveNonce(1, payload, &fingerprint, true);
    if (reveal.action == Pairing::Step::Action::send) {
        if (!reveal.prompt || reveal.prompt->code.size() != 6) std::abort();
        if (!pairing.isPending(1)) std::abort();
    }
    if (pairing.isCommitted(1)) std::abort();

    const std::string name = Pairing::cleanName(std::string_view(reinterpret_cast<const char*>(data), size));
    if (name.empty()) std::abort();
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) std::abort();
    }
    return 0;
}
