// The app's own code started so that another program speaks through it is refused: with the loader's
// preload or audit variable set, or under a tracer. Variables an ordinary desktop session sets are not.

#include "TermdFixture.hpp"

#include <gtest/gtest.h>

namespace corvalune::test {
namespace {

constexpr const char* notCorvalune = "refused a local client that is not Corvalune";

struct Case {
    const char* name;
    ClientLaunch launch;
    const char* refusal; // the log line; none when the client is admitted
};

TEST(CallerInjection, InjectedOrTracedAppIsRefusedAndTheOrdinaryOneAdmitted)
{
    TermdProcess daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string missing = (daemon.root() / "no-such-library.so").string();
    const Case cases[] = {
        {"plain", {}, nullptr},
        {"LD_PRELOAD", {{}, {"LD_PRELOAD=" + missing}}, "caller check: refused a client started with LD_PRELOAD set"},
        {"LD_AUDIT", {{}, {"LD_AUDIT=" + missing}}, "caller check: refused a client started with LD_AUDIT set"},
        {"traced", {{TRACED_RUN}, {}}, "caller check: refused a client that is being traced"},
        {"empty LD_PRELOAD", {{}, {"LD_PRELOAD="}}, nullptr},
        {"desktop settings",
         {{},
          {"LD_LIBRARY_PATH=" + missing, "GTK_MODULES=gail:atk-bridge", "GTK_PATH=" + missing,
           "GIO_EXTRA_MODULES=" + missing}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int refusedBefore = daemon.countLog(notCorvalune);
        const int linesBefore = c.refusal ? daemon.countLog(c.refusal) : 0;
        FrameClient client(daemon.clientPath(), daemon.socketPath(), std::nullopt, c.launch);
        ASSERT_TRUE(client.connected()) << "the client did not start";
        if (!c.refusal) {
            EXPECT_TRUE(client.hello()) << daemon.log();
            EXPECT_EQ(daemon.countLog(notCorvalune), refusedBefore);
            continue;
        }
        EXPECT_TRUE(client.waitForClose(10s));
        EXPECT_TRUE(daemon.waitForLog(notCorvalune));
        EXPECT_EQ(daemon.countLog(c.refusal), linesBefore + 1) << daemon.log();
        EXPECT_EQ(daemon.countLog(notCorvalune), refusedBefore + 1);
    }
}

} // namespace
} // namespace corvalune::test
