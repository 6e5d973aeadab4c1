// Where a program's tree begins, and what desktops run to reach the app: the front in bin/ when there is one.
#include "platform/AppLocation.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace corvalune {
namespace {

namespace fs = std::filesystem;

TEST(AppLocation, PrefixOfAProgramInBinOrInTheHelperFolder)
{
    struct Case {
        fs::path program, prefix;
    };
    const std::vector<Case> cases{
        {"/usr/bin/corvalune-terminal", "/usr"},
        {"/usr/libexec/corvalune-terminal/corvalune-terminal", "/usr"},
        {"/usr/libexec/corvalune-terminal/corvalune-termd", "/usr"},
        {"/bin/corvalune-terminal", "/"},
        {"/libexec/corvalune-terminal/corvalune-terminal", "/"},
        // Only the helper folder by its full name counts as three levels deep.
        {"/opt/c/libexec/other/corvalune-terminal", "/opt/c/libexec"},
        {"/opt/c/lib/corvalune-terminal/corvalune-terminal", "/opt/c/lib"},
        {"/build/tests/app/some-test", "/build/tests"},
    };
    for (const Case& c : cases) EXPECT_EQ(AppLocation::prefixOf(c.program), c.prefix) << c.program;
}

TEST(AppLocation, DesktopsRunTheFrontWhereItIsInstalled)
{
    test::TempFolder dir;
    const fs::path withFront = dir.path() / "with";
    const fs::path withoutFront = dir.path() / "without";
    for (const fs::path& prefix : {withFront, withoutFront}) {
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "libexec" / "corvalune-terminal");
        std::ofstream(prefix / "libexec" / "corvalune-terminal" / "corvalune-terminal") << "app";
    }
    std::ofstream(withFront / "bin" / "corvalune-terminal") << "front";
    struct Case {
        fs::path program, front;
    };
    const std::vector<Case> cases{
        {withFront / "libexec/corvalune-terminal/corvalune-terminal", withFront / "bin/corvalune-terminal"},
        // No front in the tree: the app itself.
        {withoutFront / "libexec/corvalune-terminal/corvalune-terminal",
         withoutFront / "libexec/corvalune-terminal/corvalune-terminal"},
        // Another program of the helper folder, or a program elsewhere, is run as it is.
        {withFront / "libexec/corvalune-terminal/corvalune-termd",
         withFront / "libexec/corvalune-terminal/corvalune-termd"},
        {withFront / "bin/corvalune-terminal", withFront / "bin/corvalune-terminal"},
        {"/elsewhere/corvalune-terminal", "/elsewhere/corvalune-terminal"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AppLocation::frontOf(c.program), c.front) << c.program;
}

} // namespace
} // namespace corvalune
