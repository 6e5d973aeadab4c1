// The daemon's log texts are the system's own: tools and people search the log for them, so each one is
// written whole, as one literal in the code. A peer or tab name may stand in front of it ("client 4242:
// malformed frame; dropping client"), and a value may follow where the text leaves room for one.
//
// A text with a value is listed as the code writes it: with its printf conversion ("%d", "%s", "%ld"), or
// up to where the value is joined on (a trailing ": ").

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvalune::test {
namespace {

namespace fs = std::filesystem;

// Every string literal in the daemon's sources, each with its escapes left as written.
std::vector<std::string> daemonLiterals()
{
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(CORVALUNE_SOURCE_DIR) / "termd")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".hpp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string code = text.str();
        for (size_t at = 0; (at = code.find('"', at)) != std::string::npos;) {
            // Character literals ('"') are not strings.
            if (at > 0 && code[at - 1] == '\'') {
                ++at;
                continue;
            }
            size_t end = at + 1;
            while (end < code.size() && code[end] != '"') end += code[end] == '\\' ? 2 : 1;
            out.push_back(code.substr(at + 1, end - at - 1));
            at = end + 1;
        }
    }
    return out;
}

TEST(LogTexts, EveryTextIsWrittenWhole)
{
    const std::vector<std::string> texts{
        // The daemon's start, socket server and clients.
        "termd %d listening",
        "usage: corvalune-termd --socket <path>",
        "another termd is running; exiting",
        "could not listen: errno ",
        "refused a local client that is not Corvalune",
        "malformed frame; dropping client",
        "client not reading; dropping it",
        // Shells and housekeeping.
        "shell failed to start: ",
        "session started",
        "session ended",
        "idle; exiting",
        "closing every session",
        // The caller check.
        "caller check: the helper is not signed as expected; refusing every client",
        "caller check: could not build the requirement; refusing every client",
        "caller check: could not find the helper on disk; refusing every client",
        // The agent socket.
        "agent socket: could not listen",
        // Phones.
        "phones: could not start: %s",
        "phones: listening on %ld",
        "phones: listener failed: %s",
        "phones: a phone is not keeping up; dropping it",
        "phones: pairing request waiting for the owner",
        "phones: paired a phone",
        "phones: a paired phone connected",
        // The tailnet bridge.
        "tailnet: started",
        "tailnet: %s",
        "tailnet: stopped",
    };
    const std::vector<std::string> literals = daemonLiterals();
    ASSERT_FALSE(literals.empty());
    for (const std::string& text : texts) {
        bool found = false;
        for (const std::string& literal : literals) found = found || literal.find(text) != std::string::npos;
        EXPECT_TRUE(found) << "no log text \"" << text << "\" in the daemon";
    }
}

} // namespace
} // namespace corvalune::test
