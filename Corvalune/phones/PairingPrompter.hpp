#pragma once
// How phone access asks the owner about a phone that wants to pair: a dialog in the app, a fake in tests.

#include "protocol/Records.hpp"

#include <functional>
#include <string>

namespace corvalune::app {

class PairingPrompter {
public:
    // Called once per question: whether "Pair" was pressed, and the text typed.
    using Answer = std::function<void(bool pressedPair, const std::string& typed)>;

    virtual ~PairingPrompter() = default;
    // Shows the question. A question still open is answered as "Deny" first, so one shows at a time.
    virtual void ask(const TermProtocol::PairPrompt& prompt, Answer answer) = 0;
    // Explains that the typed code did not match.
    virtual void showMismatch() = 0;
};

} // namespace corvalune::app
