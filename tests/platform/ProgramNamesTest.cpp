// Program names the daemon and the app both use: an agent tool's version-named executable, cleaning, shells.
#include "platform/ProgramNames.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvalune {
namespace {

using O = std::optional<std::string>;

// Compares ProgramNames' answers with tables of written ones, printing the input when a row fails.
// One table pairs a process name with its executable's path, either of which may be absent; the
// others take a single string. The tests share no state.
TEST(ProgramNames, VersionNamedExecutablesTakeTheToolsName)
{
    struct Case {
        O name, path, result;
    };
    // For "2.1.4" the tool comes from the path, lower-cased: /opt/Codex/bin/2.1.4 gives codex, but
    // /usr/local/bin/2.1.4 names no tool and the name stays. "2", "2.", "v2.1" and "2.1.4-beta" do
    // not count as versions.
    const std::vector<Case> cases{
        {"zsh", "/bin/zsh", "zsh"},
        {{}, "/bin/zsh", {}},
        {"2.1.4", "/Users/me/.local/share/claude/versions/2.1.4", "claude"},
        {"2.1.4", "/opt/Codex/bin/2.1.4", "codex"},
        {"2.1.4", {}, "2.1.4"},
        {"2.1.4", "/usr/local/bin/2.1.4", "2.1.4"},
        {"2", "/x/claude/2", "2"},
        {"v2.1", "/x/claude/v2.1", "v2.1"},
        {"2.1.4-beta", "/x/claude/2.1.4-beta", "2.1.4-beta"},
        {"2.", "/x/claude/2.", "2."},
        {"claude", "/x/codex/claude", "claude"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramNames::programName(c.name, c.path), c.result)
            << c.name.value_or("none") << " " << c.path.value_or("none");
}

TEST(ProgramNames, CleanAndLastComponent)
{
    struct Case {
        std::string input, clean, last;
    };
    // Cleaning drops one leading dash, so "--x" keeps its second; the last component keeps dash
    // and case.
    const std::vector<Case> cases{
        {"-zsh", "zsh", "-zsh"},
        {"Python3", "python3", "Python3"},
        {"/usr/bin/NVIM", "nvim", "NVIM"},
        {"/opt/tools/", "tools", "tools"},
        {"/", "/", "/"},
        {"", "", ""},
        {"--x", "-x", "--x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramNames::cleanProgramName(c.input), c.clean) << c.input;
        EXPECT_EQ(ProgramNames::lastPathComponent(c.input), c.last) << c.input;
    }
}

TEST(ProgramNames, Shells)
{
    for (const char* shell : {"zsh", "bash", "fish", "sh", "dash", "ksh", "tcsh", "csh", "nu", "elvish"})
        EXPECT_TRUE(ProgramNames::shells().count(shell)) << shell;
    // The lookup is exact, so "-zsh" and "Bash" match only once cleaned.
    for (const char* other : {"python3", "claude", "-zsh", "Bash", ""})
        EXPECT_FALSE(ProgramNames::shells().count(other)) << other;
}

} // namespace
} // namespace corvalune
